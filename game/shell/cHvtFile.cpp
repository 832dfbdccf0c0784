/*
 * Supplies the type records of the file class and its directory-search record.
 */
#include "game/shell/cHvtFile.h"

KX_IMPLEMENT_CLASS(cHvtFile, KxObject)
KX_IMPLEMENT_CLASS_FLAGS(cHvtFile::cHvtFileInfo, KxFile::FileInfo, "cHvtFile::cHvtFileInfo", 0)
