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
