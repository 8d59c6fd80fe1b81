// CChannelPlayerOwner: the channel's side of IPlayerOwner, a small member
// object of Bry_DX8_MediaTexture that forwards the player's two needs to its
// channel: a texture the player hands over goes to the channel's
// SetTexturePointer (through the channel's virtual table, as a host would
// call it), and messages go to the channel's host context. A member rather
// than a base class: the channel's exported class and its virtual table stay
// as they are.
//
// Threads: the channel's (the host's).
#pragma once

#include "player/IPlayerOwner.h"

class Bry_DX8_MediaTexture;

class CChannelPlayerOwner final : public IPlayerOwner {
public:
    explicit CChannelPlayerOwner(Bry_DX8_MediaTexture& channel) : channel_(channel) {}
    // Bound to one channel for life: a copied channel makes its own.
    CChannelPlayerOwner(const CChannelPlayerOwner&) = delete;
    CChannelPlayerOwner& operator=(const CChannelPlayerOwner&) = delete;
    ~CChannelPlayerOwner() = default;

    void TakeTexture(IDirect3DTexture9* pTexture) override;
    Zel_HostContext* HostContext() override;

private:
    Bry_DX8_MediaTexture& channel_;
};
