# bench_ws drives the messaging client over Qt WebSockets; without the GUI option it is not built.
if(TARGET korvane_ws)
  find_package(Qt6 REQUIRED COMPONENTS Core WebSockets)
  target_link_libraries(bench_ws PRIVATE Korvane::ws Qt6::Core Qt6::WebSockets)
else()
  set_target_properties(bench_ws PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
