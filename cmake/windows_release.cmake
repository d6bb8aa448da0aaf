# How the Windows programs are built. The tests run these same programs, so
# what is tested is what ships.
#
# Small: every function and object in a section of its own, so that the link
# drops what nothing calls; the programs are stripped before they are signed.
add_compile_options(-ffunction-sections -fdata-sections)
string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,--gc-sections -s")
# Reproducible: no build folder inside the programs and no link time stamp,
# so two builds of one commit with one key are the same bytes.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=src
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
add_link_options(-Wl,--no-insert-timestamp)
# Guards for a program that users download and run from any folder: stack
# canaries and checked buffer calls (GCC's libssp, linked statically), and on
# x86, where the x64 defaults do not reach, no SEH handlers of its own to
# hijack and the whole 4 GB a 32-bit process gets on 64-bit Windows. ASLR,
# its high-entropy form on x64, and DEP are the linker's defaults.
add_compile_options(-fstack-protector-strong)
add_compile_definitions(_FORTIFY_SOURCE=2)
add_link_options(-fstack-protector-strong)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  add_link_options(-Wl,--no-seh -Wl,--large-address-aware)
endif()
