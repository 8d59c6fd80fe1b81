/*
 * Walks DirectShow's video-input category, checks a device number against the result and prints
 * the list. ListCaptureDevices does the walk and asks FriendlyName about each moniker;
 * CheckCaptureIndex and RunDevices both build on its list, so a number means a position in the
 * same order for both. No list is kept between calls. RunDevices applies the virtual-camera option
 * before it lists, because that setting travels through the process environment.
 */
#include "DeviceList.h"
#include "HostPlatform.h"

#include <windows.h>
#include <atlbase.h>
#include <dshow.h>

#include <cstdio>
#include <cstdlib>

namespace vantor {
namespace {

// Reads the name from the moniker's property bag. A missing bag, property or text gives nothing,
// which the caller stores as a device without a name.
std::optional<std::string> FriendlyName(IMoniker* moniker) {
    CComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                      reinterpret_cast<void**>(&bag))) ||
        !bag)
        return std::nullopt;
    VARIANT var;
    VariantInit(&var);
    var.vt = VT_BSTR;
    if (FAILED(bag->Read(OLESTR("FriendlyName"), &var, nullptr))) return std::nullopt;
    std::optional<std::string> name;
    if (var.vt == VT_BSTR && var.bstrVal) {
        // The size counts the terminating zero: "Cam" gives 4 and is cut to 3 below. A size of 1
        // is an empty name and 0 a failed conversion; both leave the name unset.
        const int size =
            WideCharToMultiByte(CP_ACP, 0, var.bstrVal, -1, nullptr, 0, nullptr, nullptr);
        if (size > 1) {
            std::string text(static_cast<size_t>(size), '\0');
            WideCharToMultiByte(CP_ACP, 0, var.bstrVal, -1, text.data(), size, nullptr, nullptr);
            text.resize(static_cast<size_t>(size - 1));
            name = text;
        }
    }
    VariantClear(&var);
    return name;
}

}  // namespace

bool ListCaptureDevices(std::vector<std::optional<std::string>>* devices, std::string* error) {
    devices->clear();
    CoInitialize(nullptr);
    CComPtr<ICreateDevEnum> devEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, reinterpret_cast<void**>(&devEnum));
    if (FAILED(hr) || !devEnum) {
        char text[96];
        std::snprintf(text, sizeof text, "the system device enumerator is not there (0x%08X)",
                      static_cast<unsigned>(hr));
        *error = text;
        return false;
    }
    CComPtr<IEnumMoniker> monikers;
    hr = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    if (hr != S_OK || !monikers) return true;  // S_FALSE: no device
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK && moniker) {
        // A nameless device is added too; skipping it would shift the numbers of those after it.
        devices->push_back(FriendlyName(moniker));
        moniker->Release();
    }
    return true;
}

// Tests whether the option was given, not its value, so a given 0 is still written.
void ApplyVirtualCameras(const PlayOptions& options) {
    if (!options.virtualCameras) return;
    SetProcessEnvironment("VANTOR_VIRTUAL_CAMERAS", std::to_string(*options.virtualCameras));
}

bool CheckCaptureIndex(int index, std::string* error) {
    std::vector<std::optional<std::string>> devices;
    if (!ListCaptureDevices(&devices, error)) return false;
    if (index >= 0 && static_cast<size_t>(index) < devices.size()) return true;
    // Ends as "there is 1 video-capture device (device:0)" or, for three, "there are 3
    // video-capture devices (device:0 to device:2)".
    const size_t n = devices.size();
    if (n == 0) {
        *error = "device:" + std::to_string(index) + ": there are no video-capture devices";
    } else {
        *error = "device:" + std::to_string(index) + ": there " + (n == 1 ? "is " : "are ") +
                 std::to_string(n) + " video-capture device" + (n == 1 ? "" : "s") + " (device:0" +
                 (n == 1 ? "" : " to device:" + std::to_string(n - 1)) + ")";
    }
    return false;
}

int RunDevices(const PlayOptions& options) {
    ApplyVirtualCameras(options);
    std::vector<std::optional<std::string>> devices;
    std::string error;
    if (!ListCaptureDevices(&devices, &error)) {
        std::fprintf(stderr, "vantor: %s\n", error.c_str());
        return kExitMediaFailed;
    }
    // An empty list is an answer, not a failure: the exit status stays kExitOk.
    if (devices.empty()) {
        std::printf("no video-capture devices\n");
    } else {
        for (size_t i = 0; i < devices.size(); ++i)
            std::printf("  %zu  %s\n", i, devices[i] ? devices[i]->c_str() : "(no name)");
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace vantor
