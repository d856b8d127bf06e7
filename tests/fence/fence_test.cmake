# The fence on the small tree of fixture/: an include that lands in a layer its file may not use
# fails the build in every spelling, a permitted one builds, a program that links one feature
# cannot reach a sibling's symbol, and a library linking a sibling stops the configuration.
#   cmake -DFIXTURE=<fixture> -DWORK=<folder> -DFENCE_DIR=<cmake/> -DCXX=<compiler>
#         -DMAKE_PROGRAM=<ninja> -P fence_test.cmake
cmake_minimum_required(VERSION 3.25)

set(src "${WORK}/src")
# The build folder inside the tree, as the program's own is: its fence folders then sit in the tree too.
set(build "${src}/build")
file(REMOVE_RECURSE "${WORK}")
file(COPY "${FIXTURE}/" DESTINATION "${src}")
set(failures)

function(configure result_var output_var)
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${src}" -B "${build}" -G Ninja
    "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}"
    "-DORVANTA_FENCE_DIR=${FENCE_DIR}" ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# Writes `text` into the fixture's `file`, builds, and holds the outcome to `expected`: a pattern
# the failing build's output must match, or PASS.
function(expect name file text expected)
  file(WRITE "${src}/${file}" "${text}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "PASS")
    if(NOT result EQUAL 0)
      set(failures ${failures} "${name}: expected to build, failed:\n${output}" PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0)
    set(failures ${failures} "${name}: expected to fail, built" PARENT_SCOPE)
  elseif(NOT output MATCHES "${expected}")
    set(failures ${failures} "${name}: failed without \"${expected}\":\n${output}" PARENT_SCOPE)
  endif()
endfunction()

configure(result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The fixture does not configure:\n${output}")
endif()

set(probe app/places/ui/probe.cpp)
set(permitted "#include \"places/places.h\"\n#include \"../places.h\"\n#include \"core/core.h\"\n#include <vector>\n")
expect("permitted includes" ${probe} "${permitted}" PASS)

# Each spelling of an include of the sibling feature tours, on line 2 of a places file.
set(sibling "app/places/ui/probe.cpp:2: .*lands in app/tours/ \\(tours\\), outside what app/places/ \\(places\\) may use")
foreach(spelling
    "#include \"../../tours/tours.h\""
    "#include <tours/tours.h>"
    "#include \"app/tours/tours.h\""
    "# include \"tours/tours.h\""
    "    #include \"tours/tours.h\""
    "#include \"places/../tours/tours.h\"")
  expect("${spelling}" ${probe} "#include \"places/places.h\"\n${spelling}\n" "${sibling}")
endforeach()
expect("back to permitted" ${probe} "${permitted}" PASS)

# A module below may not reach one above it: core sees nothing but itself.
expect("core including platform" core/probe.cpp "#include \"core/core.h\"\n#include \"../platform/platform.h\"\n"
  "core/probe.cpp:2: .*lands in platform/ \\(platform\\), outside what core/ \\(core\\) may use: nothing but itself")
expect("core alone" core/probe.cpp "#include \"core/core.h\"\n" PASS)

# The symbol of a feature the program does not link, declared by hand to get past the compiler.
expect("sibling symbol" programs/places_only.cpp
  "#include \"places/places.h\"\n\nint toursValue();\n\nint main() { return placesValue() + toursValue(); }\n"
  "undefined (reference to|symbol:) .?toursValue")

configure(result output -DFIXTURE_LINK_SIBLING=ON)
if(result EQUAL 0)
  list(APPEND failures "linking a sibling: the configuration went through")
elseif(NOT output MATCHES "orvanta_app_places \\(places\\) links orvanta_app_tours \\(tours\\)")
  list(APPEND failures "linking a sibling: failed without naming the libraries:\n${output}")
endif()

if(failures)
  list(JOIN failures "\n\n" text)
  message(FATAL_ERROR "${text}")
endif()
