// The media texture channel type record, as GetType hands it to the host and
// as a channel reports it (GetChannelType). Internal to the module.
#pragma once

#include <Vantor.h>

// Writes the fields that the module owns into a record that the host's
// ChannelType constructor prepared: the name "MediaTexture" with its
// terminator (the rest of the name area is not touched), the own type
// identifier, the base texture type as base, and the flag 1. Host-owned
// fields keep what they hold.
void WriteMediaTextureType(ChannelType& type);
