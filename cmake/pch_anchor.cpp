// The translation unit that carries the shared precompiled headers
// (cmake/precompiled_headers.cmake); it has no code of its own.
