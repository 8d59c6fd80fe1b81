// Bry_DX8_MediaTexture: saving and loading the channel's block of the project
// file. The base channel's part comes first; the channel's own tags, and the
// embedded media file, are persistence's (persistence/SaveBlock.h).
#include "Bry_DX8_MediaTexture.h"
#include "persistence/SaveBlock.h"
#include "player/CMediaPlayer.h"

bool Bry_DX8_MediaTexture::SaveChannel(ZelFileSaver& saver) {
    MT_ASSERT_ON_THREAD(hostThread_);
    Zel_ChannelGroup* pGroup = GetChannelGroup();
    if (!Zel_Channel::SaveChannel(saver)) return false;
    // These two are what the player plays; without a player, the settings.
    const mediatexture_save::PlayerSaveValues fromPlayer{
        pMediaPlayer_ ? pMediaPlayer_->GetIsNoSound() : settings_.bNoSound,
        pMediaPlayer_ ? pMediaPlayer_->GetPlayLoad() : settings_.bPlayLoad};
    return mediatexture_save::SaveSettings(saver, settings_, fromPlayer, pGroup, pHostContext_);
}

bool Bry_DX8_MediaTexture::LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* pGroup) {
    MT_ASSERT_ON_THREAD(hostThread_);
    if (!Zel_Channel::LoadChannel(loader, pGroup)) return false;
    char szOpenName[kFileNameSize];
    mediatexture_save::LoadSettings(loader, settings_, pMediaPlayer_, pHostContext_, szOpenName);
    // The opening hands the loaded settings to a new player and starts it
    // when play-on-load is set; its result does not change the load's.
    LoadTextureFromFile(settings_.eMediaType == ChannelSettings::kMediaFile ? szOpenName
                                                                            : settings_.szMediaURL);
    return true;
}
