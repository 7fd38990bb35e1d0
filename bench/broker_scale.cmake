# The router of this benchmark is plain libzmq.
target_link_libraries(bench_broker_scale PRIVATE PkgConfig::ZMQ)
