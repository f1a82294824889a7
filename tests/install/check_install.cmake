# Installs the build into WORK_DIR/prefix and checks what lands there; builds and runs the
# consumer against it through find_package(Pmcore) and through pkg-config.
cmake_minimum_required(VERSION 3.25)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_file path)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endfunction()

# flag is one option, the letters given followed by a folder: the installed folder expected.
function(expect_folder what flag letters expected)
  string(LENGTH "${letters}" n)
  string(SUBSTRING "${flag}" 0 ${n} head)
  string(SUBSTRING "${flag}" ${n} -1 folder)
  file(REAL_PATH "${folder}" folder)
  file(REAL_PATH "${expected}" expected)
  if(NOT head STREQUAL letters OR NOT folder STREQUAL expected)
    message(FATAL_ERROR "${what}: expected ${letters}${expected}, got: ${flag}")
  endif()
endfunction()

function(expect_match what text pattern)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected a match for '${pattern}' in:\n${text}")
  endif()
endfunction()

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

expect_file(${LIBDIR}/libPmcore.so)
# The library's own hidapi-hidraw, with its licence, in the library's folder of its own.
expect_file(${LIBDIR}/pmcore/libhidapi-hidraw.so.0)
expect_file(${LIBDIR}/pmcore/hidapi-LICENSE.txt)
expect_file(${INCLUDEDIR}/pmcore/pmapi.h)
expect_file(${INCLUDEDIR}/pmcore/pmapi_loader.h)
expect_file(${LIBDIR}/pkgconfig/pmcore.pc)
expect_file(${LIBDIR}/cmake/Pmcore/PmcoreConfig.cmake)
expect_file(${LIBDIR}/cmake/Pmcore/PmcoreConfigVersion.cmake)
expect_file(${BINDIR}/Kestrel)
expect_file(${BINDIR}/pmsim)

# The Python module, and the library it finds when nothing names one: the installed library,
# by the relative path written at installation.
expect_file(${PYTHONDIR}/pmcore/__init__.py)
expect_file(${PYTHONDIR}/pmcore/_installed.py)
if(PYTHON)
  run("the installed Python module" ${CMAKE_COMMAND} -E env
    --unset=PMCORE_LIBRARY --unset=LD_LIBRARY_PATH --unset=PMSIM_OPTIONS --unset=PMSIM_SCRIPT
    PMCORE_HIDAPI=${STANDIN_HIDAPI} PMCORE_UNIT_LOG_DIR=${WORK_DIR}/unit-logs
    PYTHONPATH=${prefix}/${PYTHONDIR} PYTHONDONTWRITEBYTECODE=1
    ${PYTHON} -c "import pmcore\nprint(pmcore.load_library().path)\nprint(pmcore.list_units())")
  file(REAL_PATH ${prefix}/${LIBDIR}/libPmcore.so installed_library)
  if(NOT run_output STREQUAL "${installed_library}\n['SIM000000001']\n")
    message(FATAL_ERROR "the installed Python module: expected ${installed_library} and one unit, got:\n${run_output}")
  endif()
endif()

# The udev rule: the unit's hidraw nodes, for the user at the seat.
expect_file(${UDEVRULESDIR}/70-pmcore.rules)
file(STRINGS ${prefix}/${UDEVRULESDIR}/70-pmcore.rules rules REGEX "^[^#]")
expect_match("udev rule" "${rules}" "KERNEL==\"hidraw\\*\"")
expect_match("udev rule" "${rules}" "ATTRS{idVendor}==\"bcce\"")
expect_match("udev rule" "${rules}" "ATTRS{idProduct}==\"b6e0\"")
expect_match("udev rule" "${rules}" "TAG\\+=\"uaccess\"")

# pmctl serve's systemd unit and its options, beside the prefix's etc (not /usr here).
expect_file(${SYSTEMDUNITDIR}/pmctl-serve.service)
file(READ ${prefix}/${SYSTEMDUNITDIR}/pmctl-serve.service unit)
expect_match("systemd unit" "${unit}" "\nExecStart=pmctl serve \\$PMCTL_SERVE_OPTIONS\n")
expect_match("systemd unit" "${unit}" "\nEnvironmentFile=-/etc/default/pmctl-serve\n")
expect_file(etc/default/pmctl-serve)
file(STRINGS ${prefix}/etc/default/pmctl-serve defaults REGEX "^PMCTL_SERVE_OPTIONS=")
expect_match("service options" "${defaults}" "^PMCTL_SERVE_OPTIONS=\"--scpi 127.0.0.1:5025\"$")

# The desktop entry starts the installed Kestrel.
expect_file(${DATADIR}/applications/kestrel.desktop)
file(READ ${prefix}/${DATADIR}/applications/kestrel.desktop desktop)
expect_match("desktop entry" "${desktop}" "^\\[Desktop Entry\\]\n")
expect_match("desktop entry" "${desktop}" "\nType=Application\n")
expect_match("desktop entry" "${desktop}" "\nExec=Kestrel\n")

# The installed Kestrel finds the installed library (it binds libPmcore.so by file name).
file(RELATIVE_PATH bin_to_lib ${prefix}/${BINDIR} ${prefix}/${LIBDIR})
run("readelf Kestrel" readelf -d ${prefix}/${BINDIR}/Kestrel)
expect_match("Kestrel run path" "${run_output}" "RUNPATH[^\n]*\\$ORIGIN/${bin_to_lib}")

# So does the installed pmctl, run in a clean environment (nothing beside it, no library path).
expect_file(${BINDIR}/pmctl)
run("the installed pmctl" ${CMAKE_COMMAND} -E env
  --unset=LD_LIBRARY_PATH --unset=PMCORE_LIBRARY --unset=PMSIM_OPTIONS --unset=PMSIM_SCRIPT
  PMCORE_HIDAPI=${STANDIN_HIDAPI} PMCORE_UNIT_LOG_DIR=${WORK_DIR}/unit-logs
  ${prefix}/${BINDIR}/pmctl list)
if(NOT run_output STREQUAL "SIM000000001\n")
  message(FATAL_ERROR "the installed pmctl: expected the stand-in's unit, got:\n${run_output}")
endif()

# The consumer runs in a clean environment against the stand-in hidapi's default unit.
set(run_env
  ${CMAKE_COMMAND} -E env
  PMCORE_HIDAPI=${STANDIN_HIDAPI} --unset=PMSIM_OPTIONS --unset=PMSIM_SCRIPT
  PMCORE_UNIT_LOG_DIR=${WORK_DIR}/unit-logs
  LD_LIBRARY_PATH=${prefix}/${LIBDIR})

function(check_consumer what program)
  run("${what}: running the consumer" ${run_env} ${program})
  expect_match("${what}" "${run_output}" "consumer: vendor BCCE product B6E0\n")
  expect_match("${what}" "${run_output}" "consumer: reading ok -[1-9][0-9.]*\n")
  expect_match("${what}" "${run_output}" "consumer: last error \\[\\]\n")
endfunction()

# Through find_package(Pmcore).
set(generator_args -G ${GENERATOR})
if(MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run("configuring the consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer
  ${generator_args} -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
# The package found is the one just installed, not one elsewhere on the machine.
file(STRINGS ${WORK_DIR}/consumer/CMakeCache.txt found REGEX "^Pmcore_DIR:")
string(REGEX REPLACE "^[^=]*=" "" found "${found}")
expect_folder("find_package(Pmcore)" "${found}" "" ${prefix}/${LIBDIR}/cmake/Pmcore)
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
check_consumer("find_package consumer" ${WORK_DIR}/consumer/consumer)

# Through pkg-config.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config --cflags" ${PKG_CONFIG} --cflags pmcore)
string(STRIP "${run_output}" cflags)
expect_folder("pkg-config --cflags" "${cflags}" "-I" ${prefix}/${INCLUDEDIR}/pmcore)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
run("pkg-config --libs" ${PKG_CONFIG} --libs pmcore)
string(STRIP "${run_output}" libs)
expect_match("pkg-config --libs" "${libs}" " -lPmcore$")
string(REGEX REPLACE " -lPmcore$" "" libdir_flag "${libs}")
expect_folder("pkg-config --libs" "${libdir_flag}" "-L" ${prefix}/${LIBDIR})
separate_arguments(libs UNIX_COMMAND "${libs}")
separate_arguments(extra UNIX_COMMAND "${CONSUMER_FLAGS}")
run("compiling the consumer with pkg-config's flags" ${C_COMPILER} ${extra} ${cflags}
  ${CONSUMER_DIR}/consumer.c -o ${WORK_DIR}/consumer-pc ${libs})
check_consumer("pkg-config consumer" ${WORK_DIR}/consumer-pc)
