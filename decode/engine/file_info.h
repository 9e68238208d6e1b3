#pragma once

// Filling the engine's FileInfo record from the file library's information record.

#include "avfile/avfile_records.h"
#include "lumo/frame_formats.h"

// Which fields a fill writes: the open-file operations all but the end time,
// QueryFileInfo everything.
enum class FileInfoFields { AllButEnd, All };

// year - 2000 for 2001..2255, the year's low byte otherwise.
uint8_t FileInfoYearByte(int year);

void FillFileInfo(FileInfo& out, const AVFILE_FILEINFO& in, FileInfoFields fields);
