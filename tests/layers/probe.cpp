// One include of another layer's header, compiled with the include path of the layer under test
// (tests/layers/CMakeLists.txt says which): it compiles when that layer may use the header and
// fails with "No such file" when the header lies above or beside it.
#include ZTJRL_PROBE_HEADER
