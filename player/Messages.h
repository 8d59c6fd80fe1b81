// The module's user-visible texts: every message the channel, its player and
// its persistence show through the host context (DebugMessage,
// DebugMessage2), in one place. The tests compare with these constants.
// The texts are part of the module's behaviour: a host's log, or a user who
// searches for one, knows them as they are; never reword them.
//
// Here, in the lowest module folder that shows messages, so that player/,
// persistence/ and plugin/ all may include it.
#pragma once

namespace mt_text {

// --- The channel: opening media and the per-frame update ---------------------
constexpr char kErrorLoadingTexture[] = "Error loading texture";
constexpr char kNoDirect3dDevice[] = "GetDirect3dDevice";
// With the selected index (-1) as the message's number.
constexpr char kNoCaptureDeviceSelected[] = "GetSelectedCaptureDeviceIndex";
constexpr char kFailedUpdating[] = "Failed updating";
// Through DebugMessage2.
constexpr char kInvalidTextureSet[] = "Invalid media texture set";
// printf format: the video's own width and height, then the texture's.
constexpr char kScaledDownFormat[] =
    "Video of %ld x %ld is larger than the largest texture; shown at %ld x %ld";
// Followed by the URL without its user name and password.
constexpr char kSourceLostPrefix[] = "Media source lost, reconnecting: ";

// --- The channel's save block -------------------------------------------------
constexpr char kFileNameTagMissing[] = "Bry_DX8_MediaTexture: MTFN not found";
constexpr char kMediaControlTagMissing[] = "Bry_DX8_MediaTexture: MTMC not found";
constexpr char kMediaFileTooLarge[] = "Bry_DX8_MediaTexture: MTMF media file too large to embed";
constexpr char kEmbeddedNameRefused[] = "Bry_DX8_MediaTexture: MTMF refused: unusable MTFN name";
constexpr char kCachePathTooLong[] = "Bry_DX8_MediaTexture: MTMF refused: cache path too long";
constexpr char kEmbeddedDirectoryDropped[] =
    "Bry_DX8_MediaTexture: MTFN directory ignored, MTMF extracted under its file name";

// --- The player: building a graph ----------------------------------------------
constexpr char kNoGraphManager[] = "CoCreateInstance";
constexpr char kRendererNotAdded[] = "Could not add texture renderer to graph!";
constexpr char kSourceNotAdded[] = "Could not add source filter to graph!";
constexpr char kOutputPinNotFound[] = "Could not find output pin!";
constexpr char kInputPinNotFound[] = "Could not find input pin!";
constexpr char kPinsNotConnected[] = "Could not connect pins!";
constexpr char kOutputPinNotRendered[] = "Could not render source output pin!";
constexpr char kCertificateNotTrusted[] = "The server's certificate is not trusted (https)";
// A capture graph asked of a player that has a graph or a renderer already.
constexpr char kCaptureGraphExists[] = "pCTR";
constexpr char kCaptureDeviceUnset[] = "iCaptureDeviceIndex_== -1";

}  // namespace mt_text
