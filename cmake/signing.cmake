# Keys and signing of the updater.
#
# QDB_PUBLIC_KEY names the public key built into the updater. Without it the
# build makes a development key pair in its own tree on first configure and
# uses that. The updater is signed right after linking with the private key
# that QDB_SIGNING_KEY names (by default the development key); no private
# key ever lives in the source tree.
set(QDB_PUBLIC_KEY "" CACHE FILEPATH "SubjectPublicKeyInfo PEM DSA key built into the updater")
set(QDB_SIGNING_KEY "" CACHE FILEPATH "PKCS#8 PEM private key that signs the updater")
set(QDB_SIGN_TOOL "" CACHE FILEPATH "A native qdbtool that signs cross-built updaters")
find_program(QDB_OPENSSL openssl REQUIRED)

function(_qdb_openssl)
  execute_process(COMMAND ${QDB_OPENSSL} ${ARGN}
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "openssl ${ARGN}: ${why}")
  endif()
endfunction()

# A DSA pair with 1024-bit p and 160-bit q in `dir`, made once.
function(_qdb_development_key dir)
  if(EXISTS ${dir}/development-public.pem)
    return()
  endif()
  file(MAKE_DIRECTORY ${dir})
  _qdb_openssl(genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024
               -pkeyopt dsa_paramgen_q_bits:160 -out ${dir}/development-params.pem)
  file(TOUCH ${dir}/development-private.pem)
  file(CHMOD ${dir}/development-private.pem PERMISSIONS OWNER_READ OWNER_WRITE)
  _qdb_openssl(genpkey -paramfile ${dir}/development-params.pem
               -out ${dir}/development-private.pem)
  _qdb_openssl(pkey -in ${dir}/development-private.pem -pubout
               -out ${dir}/development-public.pem)
  message(STATUS "Made a development key pair in ${dir}")
endfunction()

# Fails the configure when the signing key is not the built-in key's private
# half: such an updater would refuse itself.
function(_qdb_check_key_pair private public)
  set(dir ${CMAKE_BINARY_DIR}/keys)
  _qdb_openssl(pkey -in ${private} -pubout -outform DER -out ${dir}/signing-public.der)
  _qdb_openssl(pkey -pubin -in ${public} -outform DER -out ${dir}/built-in-public.der)
  file(SHA256 ${dir}/signing-public.der signing)
  file(SHA256 ${dir}/built-in-public.der builtIn)
  if(NOT signing STREQUAL builtIn)
    message(FATAL_ERROR "QDB_SIGNING_KEY ${private} does not belong to the public key ${public}")
  endif()
endfunction()

if(QDB_PUBLIC_KEY)
  set(QDB_BUILT_IN_KEY ${QDB_PUBLIC_KEY})
  set(QDB_UPDATER_SIGNING_KEY ${QDB_SIGNING_KEY})
else()
  _qdb_development_key(${CMAKE_BINARY_DIR}/keys)
  set(QDB_BUILT_IN_KEY ${CMAKE_BINARY_DIR}/keys/development-public.pem)
  set(QDB_UPDATER_SIGNING_KEY ${CMAKE_BINARY_DIR}/keys/development-private.pem)
  if(QDB_SIGNING_KEY)
    set(QDB_UPDATER_SIGNING_KEY ${QDB_SIGNING_KEY})
  endif()
endif()
if(QDB_UPDATER_SIGNING_KEY)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/keys)
  _qdb_check_key_pair(${QDB_UPDATER_SIGNING_KEY} ${QDB_BUILT_IN_KEY})
else()
  message(WARNING "No QDB_SIGNING_KEY for the public key ${QDB_PUBLIC_KEY}: the updater stays "
                  "UNSIGNED; finish it with qdbtool sign --kind binary --key PRIVATE.pem")
endif()

# Appends a BinaryDsa trailer to `target` after every link.
function(qdb_sign_updater target)
  if(NOT QDB_UPDATER_SIGNING_KEY)
    return()
  endif()
  if(QDB_SIGN_TOOL)
    set(tool ${QDB_SIGN_TOOL})
  elseif(NOT CMAKE_CROSSCOMPILING)
    # The qdbtool of this same build (defined after the updater, so no
    # TARGET test here).
    set(tool $<TARGET_FILE:qdbtool>)
    add_dependencies(${target} qdbtool)
  else()
    message(STATUS "No QDB_SIGN_TOOL for this cross build: ${target} stays unsigned")
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${tool} sign --kind binary --key ${QDB_UPDATER_SIGNING_KEY} $<TARGET_FILE:${target}>
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
