/* Ids of the message table. Read by the resource compiler as well as by the
   C++ code, so only preprocessor definitions belong here. */
#pragma once

#define QDB_MSG_CAPTION_ERROR 128
#define QDB_MSG_CAPTION_MESSAGE 129
#define QDB_MSG_UPDATE_SUCCESSFUL 130
#define QDB_MSG_DATABASE_UPDATED 256
#define QDB_MSG_ALREADY_CURRENT 257
#define QDB_MSG_ARCHIVE_DAMAGED 258
#define QDB_MSG_OUT_OF_MEMORY 259
#define QDB_MSG_PRODUCT_NOT_INSTALLED 260
#define QDB_MSG_PROGRAM_TOO_OLD 261
#define QDB_MSG_INSTALL_FAILED 262
#define QDB_MSG_INSTALLER_BUSY 263
#define QDB_MSG_DATABASE_NOT_NEWER 264
#define QDB_MSG_UNSUPPORTED_PROGRAM_VERSION 265
