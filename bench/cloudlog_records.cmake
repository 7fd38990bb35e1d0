# The peer of this benchmark is code generated from cloudlog_records.proto at build time.
find_package(Protobuf REQUIRED)
set(_proto ${CMAKE_CURRENT_SOURCE_DIR}/cloudlog_records.proto)
set(_out ${CMAKE_CURRENT_BINARY_DIR}/proto)
file(MAKE_DIRECTORY ${_out})
add_custom_command(
  OUTPUT ${_out}/cloudlog_records.pb.cc ${_out}/cloudlog_records.pb.h
  COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${_out} -I${CMAKE_CURRENT_SOURCE_DIR} ${_proto}
  DEPENDS ${_proto}
  COMMENT "Generating the benchmark's protocol-buffer peer")
target_sources(bench_cloudlog_records PRIVATE ${_out}/cloudlog_records.pb.cc)
target_include_directories(bench_cloudlog_records PRIVATE ${_out} ${Protobuf_INCLUDE_DIRS})
target_link_libraries(bench_cloudlog_records PRIVATE ${Protobuf_LIBRARIES})
# Generated code is not ours to keep warning-free.
set_source_files_properties(${_out}/cloudlog_records.pb.cc PROPERTIES COMPILE_OPTIONS "-w")
