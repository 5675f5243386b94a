# Files compiled on their own in a unity build: each defines a file-local
# helper (function, type, constant) under the same name as another file of
# its target, which in one batch would clash. A new clash shows as a
# "redefinition" or "conflicting declaration" error in a
# Unity/unity_N_cxx.cxx file of the build tree: rename the helper, or add the
# file here (path from the top of the checkout).
set(TUVO_UNITY_ALONE
  framework/base/thread/base_thread_win.cpp
  framework/base/time/base_time.cpp
  framework/base/time/clock.cpp
  framework/service/app/tuvo_service_object_manager_sample.cpp
  framework/session/client/tuvo_client_session_stream_imp.cpp
  framework/session/server/tuvo_server_session_control.cpp
  framework/session/server/tuvo_server_session_property.cpp
  framework/session/server/tuvo_server_session_service.cpp
  framework/session/server/tuvo_server_session_stream.cpp
  framework/transport/ssp/ssp_writer.cpp
  framework/transport/ssp/tests/util_ssp_codec_test.cpp
  framework/values/message/tuvo_client_session_property.cpp
  framework/values/message/tuvo_client_session_property_ops.cpp
  framework/values/message/tuvo_message_imp.cpp
  framework/values/tests/util_values_io_test.cpp
  framework/values/tests/util_values_tree_test.cpp
  platform/audio/alsa_capture.cpp
  platform/audio/capture.cpp
  platform/worker/tests/worker_socket_test.cpp
)
# The property belongs to the folder that made the target: set it in each
# folder on the way up.
foreach(file IN LISTS TUVO_UNITY_ALONE)
  get_filename_component(dir ${file} DIRECTORY)
  while(dir)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
endforeach()
