// The program that carries the test code's precompiled headers
// (cmake/precompiled_headers.cmake); it is never run.
int main() { return 0; }
