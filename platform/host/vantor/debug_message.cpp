// ShowDebugMessage and the process's debug-message recorder. The recorder is
// process-wide on purpose: a test reads what any channel of any host context
// reported, in call order.
#include <Vantor.h>
#include <standin/host_standin.h>

#include "path_util.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

struct Recorder {
    std::mutex lock;
    std::vector<HostDebugRecord> records;  // guarded by lock
    std::atomic<bool> toStderr{true};
};

// Never destroyed: messages may still come while the process shuts down.
Recorder& TheRecorder() {
    static Recorder* recorder = new Recorder;
    return *recorder;
}

void Emit(const char* source, const char* text, bool hasNumber, int number) {
    Recorder& r = TheRecorder();
    HostDebugRecord rec;
    rec.source = source;
    rec.text = text ? text : "";
    rec.has_number = hasNumber;
    rec.number = hasNumber ? number : 0;

    std::string line = rec.text;  // one line in the log, whatever the text holds
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';

    std::lock_guard<std::mutex> guard(r.lock);
    if (r.toStderr.load()) {
        if (hasNumber)
            std::fprintf(stderr, "vantor %s: %s %d\n", source, line.c_str(), number);
        else
            std::fprintf(stderr, "vantor %s: %s\n", source, line.c_str());
    }
    r.records.push_back(std::move(rec));
}

}  // namespace

ShowDebugMessage::ShowDebugMessage(const char* source) {
    vantor::CopyText(szSource_, sizeof szSource_, source ? source : "");
}

void ShowDebugMessage::operator()(const char* text) const {
    try {
        Emit(szSource_, text, false, 0);
    } catch (...) {  // out of memory: the message is lost, the caller goes on
    }
}

void ShowDebugMessage::operator()(const char* text, int number) const {
    try {
        Emit(szSource_, text, true, number);
    } catch (...) {
    }
}

std::vector<HostDebugRecord> HostDebugMessages() {
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.records;
}

void HostClearDebugMessages() {
    Recorder& r = TheRecorder();
    std::lock_guard<std::mutex> guard(r.lock);
    r.records.clear();
}

void HostSetDebugLogToStderr(bool enabled) { TheRecorder().toStderr.store(enabled); }
