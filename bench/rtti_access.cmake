# The second peer of this benchmark is Qt's meta-object system: a QObject with a property,
# through moc.
find_package(Qt6 REQUIRED COMPONENTS Core)
set_target_properties(bench_rtti_access PROPERTIES AUTOMOC ON)
target_link_libraries(bench_rtti_access PRIVATE Qt6::Core)
# Loops of a nanosecond or less move by half when an unrelated benchmark is added to the
# file and shifts where they start: every loop starts on a cache line, ours and the peers'.
target_compile_options(bench_rtti_access PRIVATE -falign-loops=64)
