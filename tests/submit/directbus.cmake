# The direct bus path, tested against a private dbus-daemon and a stand-in log manager.
find_program(ZTTEST_DBUS_DAEMON dbus-daemon REQUIRED)

# The stand-in log manager the fixture starts on each test's bus.
add_executable(jrlmgr_testsvc jrlmgr_testsvc.cpp)
target_link_libraries(jrlmgr_testsvc PRIVATE PkgConfig::SYSTEMD nlohmann_json::nlohmann_json)

add_library(ztjrl_privatebus STATIC private_bus.cpp)
target_link_libraries(ztjrl_privatebus PUBLIC PkgConfig::SYSTEMD nlohmann_json::nlohmann_json)
target_compile_definitions(ztjrl_privatebus PRIVATE
  ZTTEST_DBUS_DAEMON="${ZTTEST_DBUS_DAEMON}"
  ZTTEST_BUS_CONF="${CMAKE_CURRENT_SOURCE_DIR}/bus.conf"
  ZTTEST_TESTSVC="$<TARGET_FILE:jrlmgr_testsvc>")
add_dependencies(ztjrl_privatebus jrlmgr_testsvc)

zt_add_gtest(dbus_directbus_test SOURCES directbus_test.cpp)
target_link_libraries(dbus_directbus_test PRIVATE ztjrl_privatebus)

# The bus steps that a working bus never fails, made to fail from inside.
zt_add_gtest(dbus_directbus_faults_test SOURCES directbus_faults_test.cpp INTERNAL)
target_link_libraries(dbus_directbus_faults_test PRIVATE ztjrl_privatebus)

zt_add_gtest(dbus_directbus_threads_test SOURCES directbus_threads_test.cpp LABELS concurrency)
target_link_libraries(dbus_directbus_threads_test PRIVATE ztjrl_privatebus)
