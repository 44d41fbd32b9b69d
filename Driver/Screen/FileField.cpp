// SPDX-License-Identifier: BSD-2-Clause-Patent
// File field and option entry. The variables come from another component, so
// their texts are used only within the bytes actually read, terminated or not.
#include "FileField.h"

#include "BaseMemory/BaseMemory.h"
#include "FirmwareServices/FirmwareServices.h"
#include "Print/Print.h"
#include "Protocol/SimpleTextOut.h"
#include "Protocol/UpdateFileSelect.h"
#include "ScreenLayout.h"
#include "ScreenOutput.h"

#define FIELD_BUFFER_BYTES 104  // 52 characters
#define OPTION_COLUMN_OFFSET (FILE_FIELD_COLUMN_OFFSET + 1)

// The option text of the running call.
static struct {
  CHAR16 *Text;  // OPTION_BUFFER_BYTES, always zero-terminated
  UINTN Length;  // 0 to OPTION_TEXT_CHARACTERS
} mOption;

VOID StartOptionText(CHAR16 *Buffer) {
  mOption.Text = Buffer;
  mOption.Length = 0;
}

typedef struct {
  CHAR16 *Buffer;  // pool, or null when the variable is absent
  UINTN Length;    // characters before the first zero within the data read
} VARIABLE_TEXT;

// EFI_SUCCESS (Text->Buffer null when absent), EFI_OUT_OF_RESOURCES, or the
// status of a second read that failed.
static EFI_STATUS ReadUpdateVariable(const CHAR16 *Name, VARIABLE_TEXT *Text) {
  Text->Buffer = NULL;
  Text->Length = 0;
  UINTN DataSize = 0;
  EFI_STATUS Status = gRuntimeServices->GetVariable(Name, &gBiosUpdateVariableGuid, NULL, &DataSize, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL || DataSize == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 *Buffer = (CHAR16 *)PoolAllocZeroed(DataSize);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN ReadSize = DataSize;
  Status = gRuntimeServices->GetVariable(Name, &gBiosUpdateVariableGuid, NULL, &ReadSize, Buffer);
  if (EFI_ERROR(Status)) {
    PoolFree(Buffer);
    return Status;
  }
  UINTN Limit = (ReadSize < DataSize ? ReadSize : DataSize) / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < Limit && Buffer[Length] != 0) {
    Length++;
  }
  Text->Buffer = Buffer;
  Text->Length = Length;
  return EFI_SUCCESS;
}

static VOID FreeVariableText(VARIABLE_TEXT *Text) {
  if (Text->Buffer != NULL) {
    PoolFree(Text->Buffer);
    Text->Buffer = NULL;
  }
}

UINTN BuildFileText(const CHAR16 *Name, UINTN NameLength, const CHAR16 *Folder, UINTN FolderLength, CHAR16 *FileText) {
  UINTN Length = 0;
  if (Name == NULL) {
  } else if (NameLength >= FILE_TEXT_CHARACTERS) {
    MemCopy(FileText, Name, FILE_TEXT_CHARACTERS * sizeof(CHAR16));
    Length = FILE_TEXT_CHARACTERS;
  } else if (Folder == NULL) {
  } else if (FolderLength <= FILE_TEXT_CHARACTERS - NameLength) {
    MemCopy(FileText, Folder, FolderLength * sizeof(CHAR16));
    MemCopy(FileText + FolderLength, Name, NameLength * sizeof(CHAR16));
    Length = FolderLength + NameLength;
  } else {
    // The folder's head, a separator, and the whole name: exactly 30.
    UINTN Head = FILE_TEXT_CHARACTERS - 1 - NameLength;
    MemCopy(FileText, Folder, Head * sizeof(CHAR16));
    FileText[Head] = u'\\';
    MemCopy(FileText + Head + 1, Name, NameLength * sizeof(CHAR16));
    Length = FILE_TEXT_CHARACTERS;
  }
  FileText[Length] = 0;
  return Length;
}

EFI_STATUS DrawFileField(BOOLEAN Focused) {
  // The cursor follows the focus even when the field cannot be drawn:
  // otherwise it stays visible after the focus (or the screen) has gone.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gSystemTable->ConOut;
  ConOut->EnableCursor(ConOut, Focused);
  CHAR16 *FileText = (CHAR16 *)PoolAllocZeroed(FIELD_BUFFER_BYTES);
  CHAR16 *Blank = (CHAR16 *)PoolAllocZeroed(FIELD_BUFFER_BYTES);
  if (FileText == NULL || Blank == NULL) {
    if (FileText != NULL) {
      PoolFree(FileText);
    }
    if (Blank != NULL) {
      PoolFree(Blank);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < FILE_FIELD_CELLS; Index++) {
    Blank[Index] = u' ';
  }
  VARIABLE_TEXT Name;
  VARIABLE_TEXT Folder = {NULL, 0};
  EFI_STATUS Status = ReadUpdateVariable(BIOS_UPDATE_FILE_NAME_VARIABLE, &Name);
  if (Status != EFI_OUT_OF_RESOURCES) {
    Status = ReadUpdateVariable(BIOS_UPDATE_FILE_PATH_VARIABLE, &Folder);
  }
  if (Status == EFI_OUT_OF_RESOURCES) {
    FreeVariableText(&Name);
    PoolFree(Blank);
    PoolFree(FileText);
    return EFI_OUT_OF_RESOURCES;
  }

  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(Focused ? SCREEN_ATTRIBUTE_FOCUSED : SCREEN_ATTRIBUTE_NORMAL);

  const SCREEN_LAYOUT *Layout = CurrentLayout();
  UINTN Row = Layout->FileRow;
  ScreenPutBlanks(Layout->LeftColumn + FILE_FIELD_COLUMN_OFFSET, Row, Blank, FILE_FIELD_CELLS);
  UINTN FileLength = 0;
  if (Name.Buffer != NULL) {
    FileLength = BuildFileText(Name.Buffer, Name.Length, Folder.Buffer, Folder.Length, FileText);
    ScreenPutOutsideText(Layout->LeftColumn + FILE_FIELD_COLUMN_OFFSET, Row, FileText, FILE_TEXT_CHARACTERS);
  }
  // Leaves the cursor where the next option character goes.
  ScreenPutText(Layout->LeftColumn + OPTION_COLUMN_OFFSET + FileLength, Row, mOption.Text);

  SetScreenAttribute(Saved);
  FreeVariableText(&Folder);
  FreeVariableText(&Name);
  PoolFree(Blank);
  PoolFree(FileText);
  return EFI_SUCCESS;
}

static BOOLEAN IsOptionCharacter(CHAR16 Char) {
  return Char == u' ' || Char == u'-' || Char == u'/' || (Char >= u'A' && Char <= u'Z') ||
         (Char >= u'a' && Char <= u'z');
}

EFI_STATUS EnterOptionKey(EFI_INPUT_KEY Key) {
  CHAR16 Char = Key.UnicodeChar;
  if (!IsOptionCharacter(Char) && Char != CHAR_BACKSPACE) {
    return EFI_SUCCESS;
  }
  CHAR16 *FileText = (CHAR16 *)PoolAllocZeroed(FIELD_BUFFER_BYTES);
  if (FileText == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  VARIABLE_TEXT Name;
  VARIABLE_TEXT Folder = {NULL, 0};
  EFI_STATUS Status = ReadUpdateVariable(BIOS_UPDATE_FILE_NAME_VARIABLE, &Name);
  if (!EFI_ERROR(Status)) {
    Status = ReadUpdateVariable(BIOS_UPDATE_FILE_PATH_VARIABLE, &Folder);
  }
  if (EFI_ERROR(Status)) {
    FreeVariableText(&Name);
    PoolFree(FileText);
    return Status;
  }

  UINTN Saved = SaveScreenAttribute();
  SetScreenAttribute(SCREEN_ATTRIBUTE_FOCUSED);
  UINTN FileLength = 0;
  if (Name.Buffer != NULL) {
    FileLength = BuildFileText(Name.Buffer, Name.Length, Folder.Buffer, Folder.Length, FileText);
  }
  const SCREEN_LAYOUT *Layout = CurrentLayout();
  UINTN Start = Layout->LeftColumn + OPTION_COLUMN_OFFSET + FileLength;
  UINTN Row = Layout->FileRow;
  CHAR16 *Option = mOption.Text;
  if (Char == CHAR_BACKSPACE) {
    if (mOption.Length > 0) {
      mOption.Length--;
      ScreenPutBlank(Start + mOption.Length, Row);
      Option[mOption.Length] = 0;
      // Back onto the blanked cell, where the next character goes.
      ScreenPutText(Start + mOption.Length, Row, u"");
    }
  } else if (mOption.Length < OPTION_TEXT_CHARACTERS) {
    Option[mOption.Length] = Char;
    ScreenPutText(Start, Row, Option);
    mOption.Length++;
  }

  SetScreenAttribute(Saved);
  FreeVariableText(&Folder);
  FreeVariableText(&Name);
  PoolFree(FileText);
  return EFI_SUCCESS;
}
