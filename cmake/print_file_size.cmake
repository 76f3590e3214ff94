# Prints the size in bytes of FILE (cmake -DFILE=... -P print_file_size.cmake).
file(SIZE "${FILE}" size)
get_filename_component(name "${FILE}" NAME)
message(STATUS "${name}: ${size} bytes")
