// Stands in for the file and URL graph builder in a build without it: every
// opening of a file or an URL fails as when no graph can be built.
#include "CMediaPlayer.h"

HRESULT CMediaPlayer::OpenMediaFile(const char* /*pszPathOrURL*/, IDirect3DDevice9* /*pDevice*/) {
    return E_FAIL;
}
