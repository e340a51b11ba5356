# Self-signed certificates for the local HTTPS update service used by the tests. They are made
# at build time so that no private key ever lands in the repository.
#
#   include(tests/support/testcertificates.cmake)
#   flashmate_generate_test_certificates(${CMAKE_CURRENT_BINARY_DIR}/certificates)
#   add_dependencies(my_test flashmate_test_certificates)
#   target_compile_definitions(my_test PRIVATE
#       FLASHMATE_TEST_CERT_DIR="${CMAKE_CURRENT_BINARY_DIR}/certificates")
#
# Files made in OUTDIR (each NAME-cert.pem with its NAME-key.pem, RSA 2048, valid 3650 days):
#   service    CN localhost, SAN localhost, 127.0.0.1 and updates.flashmate.test
#              the one tests trust
#   untrusted  same names, another key          tests never trust it
#   wronghost  CN/SAN other.invalid only        trusted, but the host name does not match
#
# updates.flashmate.test is a name no resolver knows: only the tests' CONNECT proxy leads there.
# Qt never asks a proxy the way to a loopback address, so the proxy tests need a name.
include_guard(GLOBAL)
set(FLASHMATE_TEST_CERTIFICATES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(flashmate_generate_test_certificates outdir)
    if(TARGET flashmate_test_certificates)
        message(FATAL_ERROR "flashmate_generate_test_certificates() may be called only once")
    endif()
    find_program(FLASHMATE_OPENSSL_EXECUTABLE openssl)
    if(NOT FLASHMATE_OPENSSL_EXECUTABLE)
        message(FATAL_ERROR "openssl is needed to make the test certificates")
    endif()

    set(names service untrusted wronghost)
    set(subjects /CN=localhost /CN=localhost /CN=other.invalid)
    set(altnames
        "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:updates.flashmate.test"
        "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:updates.flashmate.test"
        "subjectAltName=DNS:other.invalid")

    set(outputs)
    foreach(index RANGE 2)
        list(GET names ${index} name)
        list(GET subjects ${index} subject)
        list(GET altnames ${index} altname)
        set(cert "${outdir}/${name}-cert.pem")
        set(key "${outdir}/${name}-key.pem")
        add_custom_command(
            OUTPUT "${cert}" "${key}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${outdir}"
            COMMAND "${FLASHMATE_OPENSSL_EXECUTABLE}" req -x509 -newkey rsa:2048 -nodes
                    -keyout "${key}" -out "${cert}" -days 3650
                    -subj "${subject}" -addext "${altname}"
            DEPENDS "${FLASHMATE_TEST_CERTIFICATES_SCRIPT}"
            COMMENT "Making test certificate ${name}-cert.pem"
            VERBATIM)
        list(APPEND outputs "${cert}" "${key}")
    endforeach()

    add_custom_target(flashmate_test_certificates ALL DEPENDS ${outputs})
endfunction()
