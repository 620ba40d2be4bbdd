# Windows DLLs whose stdcall functions are exported under their plain names (UtilJobOpenA,
# not UtilJobOpenA@8), as the report generator's own libraries export them.
include_guard(GLOBAL)

# tbx_stdcall_exports(TARGET DEF): DEF lists the DLL's exports with their stdcall
# decoration (UtilJobOpenA@8). The DLL is linked with it and --kill-at, which strips the
# decoration from the exported names; its import library is then made from DEF by dlltool
# --kill-at, so that a caller's decorated references bind to the plain names (the import
# library that the linker writes would name the symbols undecorated, and callers would not
# link). Nothing on Linux, where names carry no decoration.
function(tbx_stdcall_exports target def)
  if(NOT WIN32)
    return()
  endif()
  target_sources(${target} PRIVATE ${def})
  target_link_options(${target} PRIVATE -Wl,--kill-at)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def} --dllname $<TARGET_FILE_NAME:${target}>
                             --output-lib $<TARGET_LINKER_FILE:${target}>
                     VERBATIM)
endfunction()
