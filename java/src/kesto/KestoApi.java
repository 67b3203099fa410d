package kesto;

import com.sun.jna.Library;
import com.sun.jna.ptr.IntByReference;

/**
 * The exports of KestoIDCardAPI that the package calls (include/KestoIDCardAPI.h). Texts go in
 * and out as zero-terminated byte arrays in the library's own encoding; the record is its
 * 547 bytes.
 */
interface KestoApi extends Library {
    int Kesto_OpenPort(int port);

    int Kesto_ClosePort(int port);

    int Kesto_GetSAMStatus(int port, int openFlag);

    int Kesto_GetSAMIDToStr(int port, byte[] samIdText, int openFlag);

    int Kesto_StartFindIDCard(int port, byte[] manageInfo, int openFlag);

    int Kesto_SelectIDCard(int port, byte[] manageInfo, int openFlag);

    int Kesto_ReadBaseMsg(int port, byte[] text, IntByReference textLength, byte[] photo,
                          IntByReference photoLength, int openFlag);

    int Kesto_FindReader();

    int Kesto_FindUSBReader();

    int Kesto_ReadMsg(int port, int openFlag, byte[] record);

    int Kesto_ReadFPMsg(int port, int openFlag, byte[] record, byte[] fingerprintPath);

    int Kesto_SetSexType(int sexType);

    int Kesto_SetNationType(int nationType);

    int Kesto_SetBornType(int bornType);

    int Kesto_SetUserLifeBType(int userLifeBType);

    int Kesto_SetUserLifeEType(int userLifeEType, int longTermType);

    int Kesto_SetPhotoType(int photoType);

    int Kesto_SetPhotoNameEx(int nameType, byte[] customName);

    int Kesto_SetPhotoPath(int mode, byte[] path);

    /** KestoCardText's one export (include/KestoCardText.h): the text block as UTF-8 JSON. */
    interface CardText extends Library {
        int KestoCard_DescribeJson(byte[] text, int textBytes, byte[] json, int jsonBytes);
    }
}
