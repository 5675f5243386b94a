// A plug-in that lacks GetPicture: the view control must refuse it.
extern "C" {
__attribute__((visibility("default"))) int GetPluginInfo(int, char*, int) { return 0; }
__attribute__((visibility("default"))) int GetPictureInfo(const char*, long, unsigned, void*) { return 1; }
__attribute__((visibility("default"))) int IsSupported(const char*, const void*) { return 0; }
}
