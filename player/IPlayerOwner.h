// IPlayerOwner: what a media player needs of whoever owns it (the channel):
// somewhere to hand a texture it made (SetTexturePointer's hand-off, which
// passes the reference) and the host context its messages go to. The player
// knows its owner through this alone, so that player/ never depends on the
// channel above it.
//
// Threads: the owner's thread (the host's), as the player's calls.
#pragma once

#include <d3d9.h>
#include <Vantor.h>

class IPlayerOwner {
public:
    // Takes the texture over as the owner's own (no reference added).
    virtual void TakeTexture(IDirect3DTexture9* pTexture) = 0;
    // The host context for messages; null when there is none.
    virtual Zel_HostContext* HostContext() = 0;

protected:
    // Not deleted through the interface: the owner owns the player.
    ~IPlayerOwner() = default;
};
