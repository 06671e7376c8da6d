# Cooks a copy of the project FROM with three faults an author makes: an
# effect file that does not parse, a behaviour-tree node of a misspelt type
# and a scene reference to an asset the project lacks. The cook must exit 1
# naming each file, and leave the pack it would have replaced as it was,
# with nothing of its work beside it. Told to go on, it writes the pack
# without the asset that failed.
#   cmake -DCOOK=<quarn-export> -DFROM=<project> -DTO=<folder> -P bad-cook.cmake
file(REMOVE_RECURSE "${TO}")
file(COPY "${FROM}/Project.json" "${FROM}/Assets" DESTINATION "${TO}/Project")
set(assets "${TO}/Project/Assets")
file(WRITE "${assets}/Effects/Burst.vfx" "{\"duration\": 1, \"emitters\": [")
file(READ "${assets}/AI/Walker.behavior" tree)
string(REPLACE "\"moveTo\"" "\"moveto\"" tree "${tree}")
file(WRITE "${assets}/AI/Walker.behavior" "${tree}")
file(READ "${assets}/Scenes/Showcase.scene" scene)
string(REPLACE "asset:5c0a5e0000000000000000000000000e" "asset:5c0a5e000000000000000000000000ee" scene "${scene}")
file(WRITE "${assets}/Scenes/Showcase.scene" "${scene}")
file(WRITE "${TO}/Showcase.pack" "the pack of an earlier cook")

set(cook "${COOK}" --cook "${TO}/Project" --scene Scenes/Showcase.scene --out "${TO}" --pack-name Showcase --quiet)
execute_process(COMMAND ${cook}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
set(said "${out}${err}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "the cook exited with ${status}, not 1")
endif()
foreach(pattern
    "Couldn't import Effects/Burst\\.vfx for the pack: "
    "Warning: AI/Walker\\.behavior: [^\n]*moveto"
    "Warning: Scenes/Showcase\\.scene references asset 5c0a5e000000000000000000000000ee, which isn't in the project"
    "1 asset failed to import \\(Effects/Burst\\.vfx\\); no pack written")
  if(NOT "${said}" MATCHES "${pattern}")
    message(FATAL_ERROR "nothing the cook said matches '${pattern}'")
  endif()
endforeach()
file(READ "${TO}/Showcase.pack" kept)
if(NOT kept STREQUAL "the pack of an earlier cook")
  message(FATAL_ERROR "the earlier pack was overwritten")
endif()
file(GLOB left RELATIVE "${TO}" "${TO}/*")
if(NOT left STREQUAL "Project;Showcase.pack")
  message(FATAL_ERROR "the cook left behind: ${left}")
endif()

execute_process(COMMAND ${cook} --keep-going
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}" MATCHES "Warning: the pack goes without 1 asset that failed to import")
  message(FATAL_ERROR "--keep-going exited with ${status}:\n${out}${err}")
endif()
file(READ "${TO}/Showcase.pack" head LIMIT 64 HEX)
file(GLOB left RELATIVE "${TO}" "${TO}/*")
if(head STREQUAL "" OR NOT left STREQUAL "Project;Showcase.pack")
  message(FATAL_ERROR "--keep-going wrote no pack, or left its work behind")
endif()
file(READ "${TO}/Showcase.pack" replaced LIMIT 27)
if(replaced STREQUAL "the pack of an earlier cook")
  message(FATAL_ERROR "--keep-going left the earlier pack")
endif()
file(REMOVE_RECURSE "${TO}")
