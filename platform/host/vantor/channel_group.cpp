/*
 * Keeps an owned list of channels and moves it to and from a project file. AddChannel takes a
 * channel out of its former group and sets the link back to this one, which RemoveChannel clears,
 * so a channel passes between groups without being listed twice. Saving and loading walk the list
 * or the file's records in order, and the channel itself writes or reads its data while the saver
 * or loader stands on its record. The project directory is set before channels save or load,
 * because they work with names relative to it. Failures leave a text in szLastError_.
 */
#include <Vantor.h>
#include <standin/host_standin.h>

#include "path_util.h"

#include <string>

Zel_ChannelGroup::Zel_ChannelGroup() {
    szProjectPath_[0] = '\0';
    szLastError_[0] = '\0';
}

// The group owns its channels: whatever is still listed here is deleted with it.
Zel_ChannelGroup::~Zel_ChannelGroup() { DeleteAllChannels(); }

// Null, not an empty string, tells the caller that no project directory is set.
const char* Zel_ChannelGroup::GetProjectPath() const {
    return szProjectPath_[0] ? szProjectPath_ : nullptr;
}

void Zel_ChannelGroup::SetProjectPath(const char* path) {
    std::string p = vantor::StripTrailingSeparators(vantor::ToSlashes(path));
    vantor::CopyText(szProjectPath_, sizeof szProjectPath_, p.c_str());
}

void Zel_ChannelGroup::AddChannel(Zel_Channel* channel) {
    if (!channel) return;
    Zel_ChannelGroup* current = channel->GetChannelGroup();
    // Both the link and the list must agree before the call counts as a repeat. A channel that
    // points here but is not listed still gets added.
    if (current == this && lstChannels_.FindItem(channel) >= 0) return;
    if (current) current->RemoveChannel(channel);
    lstChannels_.AddItem(channel);
    channel->SetChannelGroup(this);
}

bool Zel_ChannelGroup::RemoveChannel(Zel_Channel* channel) {
    // The position before removal is what the others are told. With A, B, C listed and B removed,
    // A and C both hear index 1, although C has moved to 1 by then.
    int index = lstChannels_.FindItem(channel);
    if (index < 0) return false;
    lstChannels_.RemoveItem(index);
    channel->SetChannelGroup(nullptr);
    // The others drop their links to it: it may be deleted next.
    for (int i = 0; i < lstChannels_.GetItemCount(); ++i)
        static_cast<Zel_Channel*>(lstChannels_.GetItem(i))
            ->CheckPublicChannelInstanceRemoval(channel, index);
    return true;
}

// Only a channel listed in this group is deleted; for one that belongs elsewhere the call returns
// false and leaves it alone.
bool Zel_ChannelGroup::DeleteChannel(Zel_Channel* channel) {
    if (!RemoveChannel(channel)) return false;
    delete channel;
    return true;
}

void Zel_ChannelGroup::DeleteAllChannels() {
    // Deleting from the end keeps the positions of the remaining channels unchanged, and the count
    // is read afresh on each pass.
    while (lstChannels_.GetItemCount() > 0)
        DeleteChannel(
            static_cast<Zel_Channel*>(lstChannels_.GetItem(lstChannels_.GetItemCount() - 1)));
}

int Zel_ChannelGroup::GetChannelCount() const { return lstChannels_.GetItemCount(); }

Zel_Channel* Zel_ChannelGroup::GetChannel(int index) const {
    return static_cast<Zel_Channel*>(lstChannels_.GetItem(index));
}

int Zel_ChannelGroup::GetChannelIndex(const Zel_Channel* channel) const {
    return lstChannels_.FindItem(channel);
}

Zel_Channel* Zel_ChannelGroup::CreateChannel(REFGUID type) {
    std::string error;
    Zel_Channel* channel = HostCreateChannel(type, &error);
    if (!channel) {
        vantor::CopyText(szLastError_, sizeof szLastError_, error.c_str());
        return nullptr;
    }
    AddChannel(channel);
    return channel;
}

bool Zel_ChannelGroup::SaveProject(const char* file) {
    szLastError_[0] = '\0';
    if (!file || !*file) {
        vantor::CopyText(szLastError_, sizeof szLastError_, "no project file name given");
        return false;
    }
    std::string absolute = vantor::MakeAbsolute(file);
    // The channels store names relative to the directory they are saved into.
    SetProjectPath(vantor::DirectoryPart(absolute).c_str());

    ZelFileSaver saver;
    if (!saver.OpenSaveFile(absolute.c_str(), true)) {
        vantor::CopyText(szLastError_, sizeof szLastError_, saver.GetLastError());
        return false;
    }
    std::string failed;
    for (int i = 0; i < GetChannelCount(); ++i) {
        Zel_Channel* channel = GetChannel(i);
        saver.BeginChannelRecord(channel->GetChannelType().guidType);
        // A channel that fails does not stop the save: the rest still get their records, and only
        // the first failure is named, by its zero-based position.
        if (!channel->SaveChannel(saver) && failed.empty())
            failed = std::string("channel ") + std::to_string(i) + " ('" +
                     channel->GetChannelName() + "') could not save all of its data";
        saver.EndChannelRecord();
    }
    bool closed = saver.CloseSaveFile();
    // An error of the saver takes precedence over a channel's failure, which is reported only when
    // the file itself closed without complaint.
    if (!closed)
        vantor::CopyText(szLastError_, sizeof szLastError_, saver.GetLastError());
    else if (!failed.empty())
        vantor::CopyText(szLastError_, sizeof szLastError_, failed.c_str());
    return closed && failed.empty();
}

bool Zel_ChannelGroup::LoadProject(const char* file) {
    szLastError_[0] = '\0';
    if (!file || !*file) {
        vantor::CopyText(szLastError_, sizeof szLastError_, "no project file name given");
        return false;
    }
    std::string absolute = vantor::MakeAbsolute(file);
    ZelFileLoader loader;
    if (!loader.OpenLoadFile(absolute.c_str())) {
        std::string msg = "cannot load project '" + absolute + "': " + loader.GetLastError();
        vantor::CopyText(szLastError_, sizeof szLastError_, msg.c_str());
        return false;
    }
    // The current channels go only after the new file has opened and passed its structure check,
    // so a bad file leaves the group as it was.
    DeleteAllChannels();
    SetProjectPath(vantor::DirectoryPart(absolute).c_str());

    ShowDebugMessage& report = Zel_HostContext::GetCurrent()->DebugMessage;
    for (int i = 0; i < loader.GetChannelCount(); ++i) {
        GUID type;
        loader.GetChannelTypeId(i, &type);
        std::string error;
        Zel_Channel* channel = HostCreateChannel(type, &error);
        if (!channel) {
            report(
                ("project: channel record " + std::to_string(i) + " left out: " + error).c_str());
            continue;
        }
        // In the group before loading, so that it sees the project directory.
        AddChannel(channel);
        // Here i is the record number, not the position in the group. If record 0 was left out,
        // record 1 is channel 0.
        loader.SelectChannel(i);
        if (!channel->LoadChannel(loader, this)) {
            report(("project: channel record " + std::to_string(i) + " (" + HostGuidToString(type) +
                    ") could not be loaded; left out")
                       .c_str());
            DeleteChannel(channel);
        }
    }
    // A second pass, so that each channel is initialized with the whole group in place and the
    // failed ones already gone.
    for (int i = 0; i < GetChannelCount(); ++i) GetChannel(i)->OneTimeInitialize();
    return true;
}

const char* Zel_ChannelGroup::GetLastError() const { return szLastError_; }
