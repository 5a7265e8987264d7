# cmake -DCLI=kavo-cli -DDIR=folder -DTEMPLATE=PackageKey.cpp.in -P TestPackageKey.cmake
# Makes the key pair once per build folder and the source that carries its public key.
file(MAKE_DIRECTORY ${DIR})
if(NOT EXISTS ${DIR}/private.pem OR NOT EXISTS ${DIR}/public.txt)
    file(REMOVE ${DIR}/private.pem ${DIR}/public.pem ${DIR}/public.txt)
    execute_process(COMMAND ${CLI} service keygen ${DIR}/private.pem ${DIR}/public.pem
        OUTPUT_VARIABLE key OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "kavo-cli service keygen failed")
    endif()
    file(WRITE ${DIR}/public.txt "${key}")
endif()
file(READ ${DIR}/public.txt KAVO_KEY)
configure_file(${TEMPLATE} ${DIR}/TestPackageKey.cpp @ONLY)
