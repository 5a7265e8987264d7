# The Ed25519 public key whose signatures the programs accept on update packages. It is compiled in:
# no file, setting or server can change it. `kavo-cli service keygen` prints the value to give here.
set(KAVO_PACKAGE_PUBLIC_KEY "" CACHE STRING
    "Base64 of the vendor's 32-byte Ed25519 public key for update packages (empty: no update is ever accepted)")
if(KAVO_PACKAGE_PUBLIC_KEY AND NOT KAVO_PACKAGE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
    message(FATAL_ERROR "KAVO_PACKAGE_PUBLIC_KEY is not base64: ${KAVO_PACKAGE_PUBLIC_KEY}")
endif()
string(LENGTH "${KAVO_PACKAGE_PUBLIC_KEY}" kavo_key_length)
if(KAVO_PACKAGE_PUBLIC_KEY AND NOT kavo_key_length EQUAL 44)
    message(FATAL_ERROR "KAVO_PACKAGE_PUBLIC_KEY must be the 44-character base64 that kavo-cli service keygen prints")
endif()
if(NOT KAVO_PACKAGE_PUBLIC_KEY)
    message(STATUS "No KAVO_PACKAGE_PUBLIC_KEY: this build refuses every update package")
endif()

# Every program gets the release key through kavo_core. A program that lists kavo_test_package_key
# among its libraries links that object first and so carries the test key instead (an archive member
# is only taken for a symbol still missing).
set(KAVO_KEY "${KAVO_PACKAGE_PUBLIC_KEY}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackageKey.cpp.in ${CMAKE_BINARY_DIR}/generated/ReleasePackageKey.cpp @ONLY)
add_library(kavo_package_key STATIC ${CMAKE_BINARY_DIR}/generated/ReleasePackageKey.cpp)
target_link_libraries(kavo_package_key PRIVATE kavo_flags)

# The tests' own key pair, made by kavo-cli at build time: the private key signs the packages the tests
# serve, the public key is built into the test programs and the probe clients.
set(KAVO_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/test-package-key)
add_custom_command(
    OUTPUT ${KAVO_TEST_KEY_DIR}/TestPackageKey.cpp ${KAVO_TEST_KEY_DIR}/private.pem ${KAVO_TEST_KEY_DIR}/public.pem
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:kavo-cli> -DDIR=${KAVO_TEST_KEY_DIR}
            -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/PackageKey.cpp.in -P ${CMAKE_CURRENT_LIST_DIR}/TestPackageKey.cmake
    DEPENDS kavo-cli ${CMAKE_CURRENT_LIST_DIR}/TestPackageKey.cmake ${CMAKE_CURRENT_LIST_DIR}/PackageKey.cpp.in
    COMMENT "Making the tests' package signing key")
add_library(kavo_test_package_key OBJECT ${KAVO_TEST_KEY_DIR}/TestPackageKey.cpp)
target_link_libraries(kavo_test_package_key PRIVATE kavo_flags)
set(KAVO_TEST_PRIVATE_KEY ${KAVO_TEST_KEY_DIR}/private.pem)
