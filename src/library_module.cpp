// The shared library's own translation unit: everything else comes whole from
// orvane_core. The library state is a static object of the core, so it is
// constructed when the module is loaded and destroyed when it is unloaded.
namespace orv {
int libraryModuleAnchor = 0;
}  // namespace orv
