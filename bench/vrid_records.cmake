# The viewer's record table against Qt's general item models, in the same run; without Qt
# there is nothing to measure.
if(TARGET korvane_vridui)
  target_link_libraries(bench_vrid_records PRIVATE korvane_vridui)
else()
  set_target_properties(bench_vrid_records PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
