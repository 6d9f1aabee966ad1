# Every folder under src/ is one subsystem: an object library named
# zrk_<folder> built from all .cpp files of the folder.  All of them are
# collected into the static library zrk_lib, which the executable and the
# test programs link.  Subsystems may call each other freely.
set(ZRK_SUBSYSTEMS "" CACHE INTERNAL "")

function(zrk_subsystem name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  add_library(zrk_${name} OBJECT ${_srcs} ${ARGN})
  target_include_directories(zrk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
  # Every subsystem names its messages through the generated header.
  add_dependencies(zrk_${name} zrk_msgnames)
  set(ZRK_SUBSYSTEMS ${ZRK_SUBSYSTEMS} ${name} CACHE INTERNAL "")
endfunction()
