# Shared build helpers for the engine's modules, tests and resource bundle.

add_custom_target(QuarnBundle ALL)
file(MAKE_DIRECTORY ${QUARN_BUNDLE_DIR})

# quarn_compile_in_batches(<target> [BATCH <files>] [PCH <headers>...])
# Compiles the target's sources a few files to a translation unit, so each
# batch parses the shared headers and emits their inline code once, over a
# precompiled header of the standard library (and the given headers). Files
# of one target must then not define the same file-local names.
set(QUARN_PCH_STANDARD
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <deque> <filesystem>
  <functional> <map> <memory> <mutex> <optional> <set> <span> <string> <string_view>
  <unordered_map> <utility> <variant> <vector>)
function(quarn_compile_in_batches target)
  cmake_parse_arguments(ARG "" "BATCH" "PCH" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH ${QUARN_UNITY_BATCH_SIZE})
  endif()
  if(QUARN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A batch includes its files, so g++ no longer counts a test fixture in
      # an anonymous namespace as the main file's own and warns of its linkage.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(QUARN_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${QUARN_PCH_STANDARD} ${ARG_PCH})
  endif()
endfunction()

# quarn_module(<Name> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...] [PCH <headers>...])
# One library per module (static, or shared in a sanitized build); its
# sources are every .cpp/.c under its folder. PCH names headers of lower
# modules that most of its files include.
function(quarn_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} ${QUARN_MODULE_LIBRARY_TYPE} ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  add_dependencies(${name} QuarnBundle)
  quarn_compile_in_batches(${name} PCH ${ARG_PCH})
  if(QUARN_FUZZ)
    # The fuzzer's coverage, so a fuzz target sees into the code it drives;
    # programs that link no fuzzer take the runtime's empty callbacks.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# quarn_tests(<Module> [DEPS <extra libs>...] [ENVIRONMENT <VAR=value>...] [PCH <headers>...]
#             [COSTS <test> <seconds>...])
# One GoogleTest executable per module, every .cpp under Tests/<Module>Tests,
# with the shared test main (a crash report folder of its own for each test).
# PCH names the engine headers most of the tests include. COSTS names the
# program's slowest tests with their rough seconds, so a parallel run starts
# them first rather than ending on them.
function(quarn_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT;PCH;COSTS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(target ${module}Tests)
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/Tests/Support/TestMain.cpp)
  target_link_libraries(${target} PRIVATE ${module} ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    QUARN_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/Tests/Fixtures")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
  quarn_compile_in_batches(${target} BATCH ${QUARN_TEST_BATCH_SIZE} PCH <gtest/gtest.h> <gmock/gmock.h> ${ARG_PCH})
  target_compile_options(${target} PRIVATE ${QUARN_LEAF_COMPILE_OPTIONS})
  if(QUARN_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # In batches this large g++ 12 inlines std::variant and std::string copies
    # far enough to report out-of-bounds reads and writes that cannot happen.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  if(QUARN_SANITIZE_THREAD)
    list(APPEND ARG_ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/Support/ThreadSanitizer.supp")
  endif()
  if(QUARN_SANITIZE)
    list(APPEND ARG_ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/Tests/Support/LeakSanitizer.supp")
  endif()
  # The discovery script splits property lists, so the environment and the
  # costs are set by a file that CTest reads after the discovered tests.
  set(properties "")
  if(ARG_ENVIRONMENT)
    string(APPEND properties
      "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${ARG_ENVIRONMENT}]==])\nendif()\n")
  endif()
  while(ARG_COSTS)
    list(POP_FRONT ARG_COSTS name cost)
    string(APPEND properties "list(FIND ${target}_TESTS \"${name}\" found)\n"
      "if(NOT found EQUAL -1)\n  set_tests_properties(${name} PROPERTIES COST ${cost})\nendif()\n")
  endwhile()
  if(properties)
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
    file(WRITE ${properties_file} "${properties}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
  endif()
endfunction()

# quarn_bundle_files(<subfolder> <files>...)
# Copies resource files into the engine bundle under <subfolder>.
function(quarn_bundle_files subfolder)
  set(outputs)
  foreach(src IN LISTS ARGN)
    get_filename_component(fname ${src} NAME)
    set(out ${QUARN_BUNDLE_DIR}/${subfolder}/${fname})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src} ${out}
      DEPENDS ${src} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  string(MAKE_C_IDENTIFIER "${subfolder}_${CMAKE_CURRENT_SOURCE_DIR}" tname)
  add_custom_target(bundle_${tname} DEPENDS ${outputs})
  add_dependencies(QuarnBundle bundle_${tname})
endfunction()

# quarn_shaders(<target> [NO_OPTIMIZATION] [DESTINATION <folder>] SOURCES <files>...)
# Compiles GLSL sources (N.vert, N.frag, N.comp) to SPIR-V for Vulkan 1.3 at
# build time, checks each binary with spirv-val and writes it as N.vert.spv
# (and so on) into <folder>, by default the bundle's "Shaders" folder. A
# shader that does not compile or validate fails the build. NO_OPTIMIZATION
# keeps every function and debug name (templates that are spliced later).
find_program(QUARN_GLSLC glslc REQUIRED)
find_program(QUARN_SPIRV_VAL spirv-val REQUIRED)
function(quarn_shaders target)
  cmake_parse_arguments(ARG "NO_OPTIMIZATION" "DESTINATION" "SOURCES" ${ARGN})
  set(optimization -O)
  if(ARG_NO_OPTIMIZATION)
    set(optimization -O0)
  endif()
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${QUARN_BUNDLE_DIR}/Shaders)
  endif()
  set(outputs)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(src ${src} ABSOLUTE)
    get_filename_component(fname ${src} NAME)
    get_filename_component(folder ${src} DIRECTORY)
    set(out ${ARG_DESTINATION}/${fname}.spv)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DESTINATION}
      COMMAND ${QUARN_GLSLC} --target-env=vulkan1.3 ${optimization} -I ${folder} -MD -MF ${out}.d -MT ${out}
              -o ${out}.tmp ${src}
      COMMAND ${QUARN_SPIRV_VAL} --target-env vulkan1.3 ${out}.tmp
      COMMAND ${CMAKE_COMMAND} -E rename ${out}.tmp ${out}
      DEPENDS ${src} DEPFILE ${out}.d
      COMMENT "Compiling shader ${fname}" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# quarn_game_module(<Name> <sources>...)
# A game module library, "<Name>.so", that a host opens at run time. It links
# none of the engine: its references to engine code stay unresolved until the
# host opens it, and bind to the host's own engine (hosts link with exported
# symbols, which the top-level build turns on). Default visibility keeps the
# module's inline statics and type descriptors one object with the host's.
# Host and module must be built with the same compiler, standard library,
# engine headers and layout-affecting flags.
function(quarn_game_module name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so" NO_SONAME ON
    CXX_VISIBILITY_PRESET default VISIBILITY_INLINES_HIDDEN OFF)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Sources)
endfunction()

# quarn_game_module_host(<target> <engine modules>...)
# Makes <target> an executable that opens game modules: it links every object
# of the given engine modules, not only those it calls itself, and exports
# them, so a module's references to any engine code find the host's.
function(quarn_game_module_host target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${target} PRIVATE ${ARGN})
  set(archives)
  foreach(module IN LISTS ARGN)
    string(APPEND archives " $<TARGET_FILE:${module}>")
  endforeach()
  # One SHELL: group, so the switch pair is never de-duplicated apart.
  target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive${archives} -Wl,--no-whole-archive")
endfunction()

# quarn_uses_fixture_game_modules(<target>)
# Builds the fixture game modules before <target> and tells it where they are
# (QUARN_GAME_MODULES_DIR).
function(quarn_uses_fixture_game_modules target)
  if(NOT TARGET FixtureGameModules)
    add_subdirectory(${PROJECT_SOURCE_DIR}/Tests/Fixtures/GameModules ${CMAKE_BINARY_DIR}/GameModules)
  endif()
  add_dependencies(${target} FixtureGameModules)
  target_compile_definitions(${target} PRIVATE QUARN_GAME_MODULES_DIR="${CMAKE_BINARY_DIR}/GameModules")
endfunction()
