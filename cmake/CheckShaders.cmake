# Compiles every GLSL shader under ROOT's Sources and Tests folders for
# Vulkan 1.3 and validates the result; fails naming each shader that does not.
# cmake -DROOT=<tree> -DGLSLC=<glslc> -DSPIRV_VAL=<spirv-val> -DOUT=<scratch> -P CheckShaders.cmake
file(GLOB_RECURSE shaders
  ${ROOT}/Sources/*.vert ${ROOT}/Sources/*.frag ${ROOT}/Sources/*.comp
  ${ROOT}/Tests/*.vert ${ROOT}/Tests/*.frag ${ROOT}/Tests/*.comp)
file(MAKE_DIRECTORY ${OUT})
set(failed)
list(LENGTH shaders count)
foreach(src IN LISTS shaders)
  file(RELATIVE_PATH name ${ROOT} ${src})
  string(MAKE_C_IDENTIFIER "${name}" id)
  get_filename_component(folder ${src} DIRECTORY)
  execute_process(COMMAND ${GLSLC} --target-env=vulkan1.3 -O -I ${folder} -o ${OUT}/${id}.spv ${src}
    RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(rc EQUAL 0)
    execute_process(COMMAND ${SPIRV_VAL} --target-env vulkan1.3 ${OUT}/${id}.spv
      RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  endif()
  if(NOT rc EQUAL 0)
    message("${name}: ${log}")
    list(APPEND failed ${name})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "Shaders that do not compile or validate: ${failed}")
endif()
message(STATUS "${count} shaders compile and validate")
