# The peer of this benchmark is plain libzmq.
target_link_libraries(bench_logger_scale PRIVATE PkgConfig::ZMQ)
