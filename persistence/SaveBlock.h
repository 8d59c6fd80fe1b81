// The media texture channel's own part of its block in the project file, as
// free functions on the channel's settings: the channel's SaveChannel and
// LoadChannel (plugin/ChannelPersistence.cpp) write and read the base
// channel's part first, then call these.
//
// The tags come in a fixed order (SaveTags.h), and last, for a media file
// that is to travel with the project, the file itself (EmbeddedMedia.h).
// A project file is outside input: every block is copied with a bound of the
// field that receives it; a block longer than its field is cut to it, one
// shorter leaves the rest of the field cleared, and text is always
// NUL-terminated. Text fields are written with zeros after their NUL.
//
// Threads: host thread only, as all persistence.
#pragma once

#include <Vantor.h>

#include "player/ChannelSettings.h"

class CMediaPlayer;

namespace mediatexture_save {

// The two values the block takes from the player rather than from the
// settings (what the player plays; without a player, the settings').
struct PlayerSaveValues {
    bool bNoSound;
    bool bPlayLoad;
};

// Writes MTFN, MTUR, MTNS, MTPL, MTLE, MTEX, MTMC, MTPR and, for a media
// file with the include flag set, MTMF. Saving a URL channel clears its
// include flag in `settings`. MTFN holds the truncated file name, or, when
// the file does not travel and the channel's group has a project directory,
// the name relative to it (when that fits the block). False when the media
// file could not be embedded (the rest of the block is written all the
// same; a file too large says so through pHost).
bool SaveSettings(ZelFileSaver& saver, ChannelSettings& settings,
                  const PlayerSaveValues& fromPlayer, Zel_ChannelGroup* pGroup,
                  Zel_HostContext* pHost);

// Reads the tags back into `settings`, in the file's order, handing each
// value that the player plays to pPlayer (may be null) as soon as it is
// read; a missing MTFN or MTMC is reported through pHost. An embedded media
// file is extracted into the movie cache under the host's base directory.
// szOpenName receives the name that the opening of a media file uses: the
// block's MTFN name, or the extracted file's path.
void LoadSettings(ZelFileLoader& loader, ChannelSettings& settings, CMediaPlayer* pPlayer,
                  Zel_HostContext* pHost, char (&szOpenName)[kChannelFileNameSize]);

}  // namespace mediatexture_save
