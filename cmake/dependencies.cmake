# zlib and Crypto++ as the imported targets qdb::zlib and qdb::cryptopp.
# Natively both come from Debian's -dev packages through pkg-config; for the
# MinGW builds zlib comes from the MinGW sysroot and Crypto++ from the static
# library that scripts/build-cryptopp-mingw caches (QDB_CRYPTOPP_ROOT).
if(WIN32)
  find_library(QDB_ZLIB_LIB NAMES libz.a z REQUIRED)
  find_path(QDB_ZLIB_INCLUDE zlib.h REQUIRED)
  add_library(qdb::zlib STATIC IMPORTED)
  set_target_properties(qdb::zlib PROPERTIES IMPORTED_LOCATION ${QDB_ZLIB_LIB}
    INTERFACE_INCLUDE_DIRECTORIES ${QDB_ZLIB_INCLUDE})

  set(QDB_CRYPTOPP_ROOT "" CACHE PATH "Crypto++ built for this MinGW target")
  if(NOT EXISTS "${QDB_CRYPTOPP_ROOT}/lib/libcryptopp.a")
    message(FATAL_ERROR "QDB_CRYPTOPP_ROOT does not hold lib/libcryptopp.a; run scripts/build-cryptopp-mingw")
  endif()
  add_library(qdb::cryptopp STATIC IMPORTED)
  set_target_properties(qdb::cryptopp PROPERTIES
    IMPORTED_LOCATION ${QDB_CRYPTOPP_ROOT}/lib/libcryptopp.a
    INTERFACE_INCLUDE_DIRECTORIES ${QDB_CRYPTOPP_ROOT}/include)
  # Everything links statically so the programs run without extra DLLs.
  add_link_options(-static -static-libgcc -static-libstdc++)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
  pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
  # A target whose QDB_STATIC_LIBRARIES property is on links the static
  # archives instead (see qdb_static_libraries); the others, the shared ones.
  foreach(dependency ZLIB CRYPTOPP)
    string(TOLOWER ${dependency} name)
    find_library(QDB_${dependency}_ARCHIVE
      NAMES lib${${dependency}_LIBRARIES}.a HINTS ${${dependency}_LIBRARY_DIRS} REQUIRED)
    add_library(qdb::${name} INTERFACE IMPORTED)
    target_link_libraries(qdb::${name} INTERFACE
      "$<IF:$<BOOL:$<TARGET_PROPERTY:QDB_STATIC_LIBRARIES>>,${QDB_${dependency}_ARCHIVE},PkgConfig::${dependency}>")
    target_include_directories(qdb::${name} INTERFACE ${${dependency}_INCLUDE_DIRS})
  endforeach()
endif()

# Links `target` with zlib, Crypto++ and the C++ runtime built in, and drops
# what it does not reach: the dynamic loader then has almost no symbols to
# look up when the program starts (the C library stays shared, since the
# updater loads the setup library at run time).
function(qdb_static_libraries target)
  if(WIN32)
    return()  # the Windows builds link everything statically already
  endif()
  set_target_properties(${target} PROPERTIES QDB_STATIC_LIBRARIES ON)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections)
endfunction()

# nlohmann-json for qdbtool's --json output, header-only from Debian's
# package. The MinGW builds must not see /usr/include as a whole, so every
# build takes it from a folder of its own that holds only a link to it.
find_path(QDB_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/json-include)
file(CREATE_LINK ${QDB_JSON_INCLUDE}/nlohmann ${CMAKE_BINARY_DIR}/json-include/nlohmann SYMBOLIC)
add_library(qdb_json INTERFACE)
target_include_directories(qdb_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/json-include)
