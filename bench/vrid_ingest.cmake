# The desktop viewer's window, offscreen; without Qt there is nothing to measure.
if(TARGET korvane_vridui)
  target_link_libraries(bench_vrid_ingest PRIVATE korvane_vridui)
else()
  set_target_properties(bench_vrid_ingest PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
