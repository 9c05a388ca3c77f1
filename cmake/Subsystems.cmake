# The subsystems and what each one builds on, lowest layer first: common,
# platform, pvt, properties, flowsheet, then methanol, configuration,
# optimisation, then server and client. No subsystem names one above it, and no
# folder includes a header of one above it (scripts/check-layers.sh, run as a
# test).
orv_subsystem(common DEPENDS ${LAPACK_LIBRARIES})
# The platform layer: key store in JSON, journal, service notification and
# the service manager's bus through libsystemd.
find_package(nlohmann_json 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
orv_subsystem(platform DEPENDS orv_common nlohmann_json::nlohmann_json PkgConfig::LIBSYSTEMD)
orv_subsystem(pvt DEPENDS orv_common)
orv_subsystem(properties DEPENDS orv_pvt orv_common)
orv_subsystem(flowsheet DEPENDS orv_properties orv_platform orv_common)
# CVODE of SUNDIALS, the methanol reactor's stiff integrator, with its serial
# vector, dense matrix and dense linear solver. Linked by library name (the
# static archive where there is one, as the numerical libraries above): the
# SUNDIALS CMake package looks up MPI and PETSc, which nothing here uses.
find_path(SUNDIALS_INCLUDE_DIR cvode/cvode.h REQUIRED)
set(SUNDIALS_LIBRARIES)
foreach(lib sundials_cvode sundials_nvecserial sundials_sunmatrixdense sundials_sunlinsoldense)
  find_library(SUNDIALS_${lib} NAMES lib${lib}.a ${lib} REQUIRED)
  list(APPEND SUNDIALS_LIBRARIES ${SUNDIALS_${lib}})
endforeach()
orv_subsystem(methanol DEPENDS orv_flowsheet orv_common ${SUNDIALS_LIBRARIES})
target_include_directories(orv_methanol SYSTEM PUBLIC ${SUNDIALS_INCLUDE_DIR})
orv_subsystem(configuration DEPENDS orv_methanol orv_flowsheet orv_properties orv_common)
# The minimisers: NLopt's SLSQP, the pass-wise one run in a Boost.Context
# fiber.
find_package(NLopt REQUIRED)
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost 1.74 REQUIRED COMPONENTS context)
orv_subsystem(optimisation DEPENDS orv_methanol orv_flowsheet orv_properties orv_common NLopt::nlopt Boost::context)
orv_subsystem(server DEPENDS orv_optimisation orv_methanol orv_configuration orv_flowsheet orv_properties
              orv_platform orv_common)

# The platform layer alone speaks D-Bus: sdbus-c++ over libsystemd's sd-bus.
find_package(sdbus-c++ REQUIRED)
if(NOT TARGET PkgConfig::LIBSYSTEMD)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
endif()
target_link_libraries(orv_platform PRIVATE SDBusCpp::sdbus-c++ PkgConfig::LIBSYSTEMD)

# The client library of the server on the bus and the command-line client's
# work.
orv_subsystem(client DEPENDS orv_server orv_properties orv_platform orv_common)
