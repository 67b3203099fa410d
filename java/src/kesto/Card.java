package kesto;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.Base64;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;

/**
 * One card as read: its type, its fields as text, its photo as bytes and as the file's path.
 * Immutable. The fields are those of {@code kesto read --json} for the card's type, named in
 * Java's style; a field the type does not carry is null: a foreigner's card has
 * {@link #englishName()} and {@link #nationality()}, not {@link #name()} and {@link #nation()}.
 */
public final class Card {
    private final int port;
    private final CardType cardType;
    private final Map<String, String> fields;  // by kesto read --json's names, in its order
    private final PhotoType photoType;
    private final Path photoFile;
    private final byte[] photo;
    private final Path fingerprintFile;
    private final byte[] fingerprint;
    private final List<CardWarning> warnings;

    Card(int port, CardType cardType, Map<String, String> fields, PhotoType photoType, Path photoFile, byte[] photo,
         Path fingerprintFile, byte[] fingerprint, List<CardWarning> warnings) {
        this.port = port;
        this.cardType = Objects.requireNonNull(cardType);
        this.fields = Collections.unmodifiableMap(new LinkedHashMap<>(fields));
        this.photoType = Objects.requireNonNull(photoType);
        this.photoFile = photoFile;
        this.photo = photo == null ? null : photo.clone();
        this.fingerprintFile = fingerprintFile;
        this.fingerprint = fingerprint == null ? null : fingerprint.clone();
        this.warnings = List.copyOf(warnings);
    }

    /** The same card without a photo: what a read gives whose photo was not produced. */
    Card withoutPhoto() {
        return new Card(port, cardType, fields, photoType, null, null, fingerprintFile, fingerprint, warnings);
    }

    /** The same card, its bytes kept, naming no file: what a read into a folder of its own gives. */
    Card withoutFiles() {
        return new Card(port, cardType, fields, photoType, null, photo, null, fingerprint, warnings);
    }

    /** The reader port it was read on. */
    public int port() {
        return port;
    }

    public CardType cardType() {
        return cardType;
    }

    /** Every field the card's type carries, by kesto read --json's names (name, id_number, ...). */
    public Map<String, String> fields() {
        return fields;
    }

    /** The holder's name (resident card, residence permit). */
    public String name() {
        return fields.get("name");
    }

    /** The sex as its code (1, 2) or word (男, 女), as the read's {@link SexStyle} asks; the 2017 card always gives the code. */
    public String sex() {
        return fields.get("sex");
    }

    /** The nation's code or name (resident card). */
    public String nation() {
        return fields.get("nation");
    }

    /** The date of birth in the read's {@link DateStyle}; the 2017 card always gives YYYYMMDD. */
    public String born() {
        return fields.get("born");
    }

    public String address() {
        return fields.get("address");
    }

    /** The identity number (resident card, residence permit). */
    public String idNumber() {
        return fields.get("id_number");
    }

    /** The issuing authority (resident card, residence permit). */
    public String authority() {
        return fields.get("authority");
    }

    /** The first day of validity. */
    public String userLifeBegin() {
        return fields.get("user_life_begin");
    }

    /** The last day of validity, or the card's text for it (长期). */
    public String userLifeEnd() {
        return fields.get("user_life_end");
    }

    /** The foreigner's name in Latin letters, surname first (2017 card). */
    public String englishName() {
        return fields.get("english_name");
    }

    /** The foreigner's Chinese name (2017 card). */
    public String chineseName() {
        return fields.get("chinese_name");
    }

    /** The permanent residence card's number (2017 card). */
    public String cardNumber() {
        return fields.get("card_number");
    }

    /** ISO 3166-1 alpha-3, as on the card (2017 card). */
    public String nationalityCode() {
        return fields.get("nationality_code");
    }

    /** The nationality's Chinese name; null for a code not in the table (2017 card). */
    public String nationality() {
        return fields.get("nationality");
    }

    /** The nationality's English name (2017 card). */
    public String nationalityEnglish() {
        return fields.get("nationality_english");
    }

    /** 2017 card. */
    public String cardVersion() {
        return fields.get("card_version");
    }

    /** The issuing authority's code (2017 card). */
    public String authorityCode() {
        return fields.get("authority_code");
    }

    /** The number of the travel permit to the mainland (residence permit). */
    public String travelPermitNumber() {
        return fields.get("travel_permit_number");
    }

    /** How many times the permit was issued (residence permit). */
    public String issueCount() {
        return fields.get("issue_count");
    }

    /** The card's 256-byte text block in Base64, for a type whose fields are not decoded (2023 card). */
    public String rawTextBase64() {
        return fields.get("raw_text_base64");
    }

    /** The text block itself (UCS-2 little endian), for a type whose fields are not decoded; else null. */
    public byte[] rawText() {
        String text = rawTextBase64();
        return text == null ? null : Base64.getDecoder().decode(text);
    }

    /** The photo type the read asked for. */
    public PhotoType photoType() {
        return photoType;
    }

    /** The photo file the read wrote; null when it wrote none, or kept none (no photo folder given). */
    public Path photoFile() {
        return photoFile;
    }

    /** That file's bytes, read at once (the next read may replace the file): BMP, JPEG, Base64 text or the compressed photo. */
    public byte[] photo() {
        return photo == null ? null : photo.clone();
    }

    /** The photo as JPEG: the {@link PhotoType#JPG} file, or the {@link PhotoType#BASE64} text decoded; else null. */
    public byte[] photoJpeg() {
        if (photo == null) return null;
        if (photoType == PhotoType.JPG) return photo.clone();
        if (photoType != PhotoType.BASE64) return null;
        try {
            return Base64.getMimeDecoder().decode(photo);
        } catch (IllegalArgumentException e) {
            return null;
        }
    }

    /** The photo as BMP, for a {@link PhotoType#BMP} read; else null. */
    public byte[] photoBmp() {
        return photo != null && photoType == PhotoType.BMP ? photo.clone() : null;
    }

    /** The fingerprint data's file ({@link ReadOptions#fingerprint()}); null when none was written or kept. */
    public Path fingerprintFile() {
        return fingerprintFile;
    }

    /** The fingerprint data as written (1024 bytes); null without it. */
    public byte[] fingerprint() {
        return fingerprint == null ? null : fingerprint.clone();
    }

    /** What does not check out on the card; empty for most cards. */
    public List<CardWarning> warnings() {
        return warnings;
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof Card)) return false;
        Card c = (Card) o;
        return port == c.port && cardType == c.cardType && fields.equals(c.fields) && photoType == c.photoType
            && Objects.equals(photoFile, c.photoFile) && Arrays.equals(photo, c.photo)
            && Objects.equals(fingerprintFile, c.fingerprintFile) && Arrays.equals(fingerprint, c.fingerprint)
            && warnings.equals(c.warnings);
    }

    @Override
    public int hashCode() {
        return Objects.hash(port, cardType, fields, photoType, photoFile, Arrays.hashCode(photo), fingerprintFile,
                            Arrays.hashCode(fingerprint), warnings);
    }

    /**
     * The type, the port, and the photo's type and size: never the holder's fields, photo or a
     * file's name (a photo named by the ID number or the name would show them), so that a log
     * line of a card holds no personal data ({@link #fields()} and {@link #photoFile()} have them).
     */
    @Override
    public String toString() {
        return "Card[" + cardType + ", port " + port + ", " + fields.size() + " fields, photo " + photoType
            + (photo != null ? " (" + photo.length + " bytes" + (photoFile != null ? ", file kept" : "") + ")" : "")
            + (fingerprint != null ? ", fingerprint (" + fingerprint.length + " bytes)" : "")
            + (warnings.isEmpty() ? "" : ", " + warnings.size() + " warnings") + "]";
    }
}
