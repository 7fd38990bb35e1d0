# The second peer of this benchmark is Qt's meta-object system: a QObject with a property,
# through moc.
find_package(Qt6 REQUIRED COMPONENTS Core)
set_target_properties(bench_rtti_access PROPERTIES AUTOMOC ON)
target_link_libraries(bench_rtti_access PRIVATE Qt6::Core)
