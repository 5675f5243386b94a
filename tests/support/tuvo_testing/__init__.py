"""What the black-box tests share (Python standard library only). The test
registration (cmake/tuvo.cmake) puts this package's folder, and kdsim's
Python driver (tools/kdsim/python), on every script test's PYTHONPATH:

- waits: HANG, the one deadline that only catches hangs, and wait_for;
- ports: free_port, a port outside the ephemeral range held for the test;
- ssp_raw: SSP requests as literal bytes, a reader of what comes back and
  the one client (README.md says which module serves what);
- service: a service program started on a notify socket of its own and
  waited for until READY=1 (ServiceInstance below a fresh root, Service in
  a root the test made);
- samples: a sample's configuration copied with its ports rewritten;
- recording_files: the recording files read by the format alone;
- rec_support: kdsim with the sample units and the recorder's chain;
- peer_double: a service that is not ours, played with literal bytes;
- netns_peer: a second host in a network namespace of its own."""
