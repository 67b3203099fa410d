package kesto;

import java.nio.file.Path;
import java.util.Objects;

/**
 * How a card is read: the photo's type, folder and name, and the styles of the fields, with the
 * values and defaults of {@code kesto read}. Immutable; made with {@link #builder()}:
 * <pre>{@code
 * ReadOptions options = ReadOptions.builder().photo(PhotoType.JPG).photoFolder(Path.of("photos"))
 *     .sex(SexStyle.WORD).born(DateStyle.DASH).build();
 * }</pre>
 * Every read sets every option (the library keeps them process-wide), so exactly these are in force.
 */
public final class ReadOptions {
    /** BMP photo in the library's fallback folder named tmp, codes and digits: kesto read's defaults. */
    public static final ReadOptions DEFAULTS = builder().build();

    private final PhotoType photo;
    private final Path photoFolder;
    private final PhotoName photoName;
    private final String photoNameText;
    private final SexStyle sex;
    private final NationStyle nation;
    private final DateStyle born;
    private final DateStyle validFrom;
    private final DateStyle validTo;
    private final boolean longTerm;
    private final boolean fingerprint;

    private ReadOptions(Builder b) {
        photo = b.photo;
        photoFolder = b.photoFolder;
        photoName = b.photoName;
        photoNameText = b.photoNameText;
        sex = b.sex;
        nation = b.nation;
        born = b.born;
        validFrom = b.validFrom;
        validTo = b.validTo;
        longTerm = b.longTerm;
        fingerprint = b.fingerprint;
    }

    public static Builder builder() {
        return new Builder();
    }

    /** A builder that starts from these options. */
    public Builder toBuilder() {
        Builder b = new Builder();
        b.photo = photo;
        b.photoFolder = photoFolder;
        b.photoName = photoName;
        b.photoNameText = photoNameText;
        b.sex = sex;
        b.nation = nation;
        b.born = born;
        b.validFrom = validFrom;
        b.validTo = validTo;
        b.longTerm = longTerm;
        b.fingerprint = fingerprint;
        return b;
    }

    public PhotoType photo() {
        return photo;
    }

    /** The photo folder, absolute; null for the library's fallback folder. */
    public Path photoFolder() {
        return photoFolder;
    }

    public PhotoName photoName() {
        return photoName;
    }

    /** The photo's base name given as text; null when {@link #photoName()} names it. */
    public String photoNameText() {
        return photoNameText;
    }

    public SexStyle sex() {
        return sex;
    }

    public NationStyle nation() {
        return nation;
    }

    public DateStyle born() {
        return born;
    }

    public DateStyle validFrom() {
        return validFrom;
    }

    public DateStyle validTo() {
        return validTo;
    }

    /** A validity end that is not a date (长期) becomes the first day of validity plus 50 years. */
    public boolean longTerm() {
        return longTerm;
    }

    /** Read the fingerprint data too, into {@code <photo base name>_FP.WLT} (Kesto_ReadFPMsg). */
    public boolean fingerprint() {
        return fingerprint;
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof ReadOptions)) return false;
        ReadOptions r = (ReadOptions) o;
        return photo == r.photo && Objects.equals(photoFolder, r.photoFolder) && photoName == r.photoName
            && Objects.equals(photoNameText, r.photoNameText) && sex == r.sex && nation == r.nation && born == r.born
            && validFrom == r.validFrom && validTo == r.validTo && longTerm == r.longTerm && fingerprint == r.fingerprint;
    }

    @Override
    public int hashCode() {
        return Objects.hash(photo, photoFolder, photoName, photoNameText, sex, nation, born, validFrom, validTo, longTerm,
                            fingerprint);
    }

    @Override
    public String toString() {
        return "ReadOptions[photo=" + photo + ", photoFolder=" + photoFolder + ", photoName="
            + (photoNameText != null ? "'" + photoNameText + "'" : photoName) + ", sex=" + sex + ", nation=" + nation
            + ", born=" + born + ", validFrom=" + validFrom + ", validTo=" + validTo + ", longTerm=" + longTerm
            + ", fingerprint=" + fingerprint + "]";
    }

    /** Each setter checks its value at once; {@link #build()} gives the options. */
    public static final class Builder {
        private PhotoType photo = PhotoType.BMP;
        private Path photoFolder;
        private PhotoName photoName = PhotoName.TMP;
        private String photoNameText;
        private SexStyle sex = SexStyle.CODE;
        private NationStyle nation = NationStyle.CODE;
        private DateStyle born = DateStyle.DIGITS;
        private DateStyle validFrom = DateStyle.DIGITS;
        private DateStyle validTo = DateStyle.DIGITS;
        private boolean longTerm;
        private boolean fingerprint;

        private Builder() {}

        public Builder photo(PhotoType photo) {
            this.photo = Objects.requireNonNull(photo, "photo");
            return this;
        }

        /**
         * The folder the photo (and fingerprint) files go to, made absolute now: the library
         * makes it the current directory while it reads. It is made if it does not exist; null
         * gives the library's fallback folder.
         */
        public Builder photoFolder(Path folder) {
            if (folder != null && folder.toString().isEmpty()) throw new IllegalArgumentException("photo folder: empty folder name");
            Path absolute = folder == null ? null : folder.toAbsolutePath().normalize();
            if (absolute != null) SystemText.zeroTerminated(absolute.toString(), "photo folder");
            this.photoFolder = absolute;
            return this;
        }

        /** The base name by the card's fields; undoes {@link #photoNameText(String)}. */
        public Builder photoName(PhotoName name) {
            this.photoName = Objects.requireNonNull(name, "photo name");
            this.photoNameText = null;
            return this;
        }

        /** This text as the base name (Kesto_SetPhotoNameEx 4): a name, not a path. */
        public Builder photoNameText(String text) {
            Objects.requireNonNull(text, "photo name text");
            if (text.isEmpty() || text.equals("..") || text.indexOf('/') >= 0 || text.indexOf('\\') >= 0)
                throw new IllegalArgumentException("photo name text: a name, not a path (not empty, no separator, not \"..\"): "
                                                   + text);
            SystemText.zeroTerminated(text, "photo name text");  // refused now if the library cannot take it
            this.photoNameText = text;
            return this;
        }

        public Builder sex(SexStyle sex) {
            this.sex = Objects.requireNonNull(sex, "sex");
            return this;
        }

        public Builder nation(NationStyle nation) {
            this.nation = Objects.requireNonNull(nation, "nation");
            return this;
        }

        public Builder born(DateStyle style) {
            this.born = Objects.requireNonNull(style, "born");
            return this;
        }

        public Builder validFrom(DateStyle style) {
            this.validFrom = Objects.requireNonNull(style, "valid from");
            return this;
        }

        public Builder validTo(DateStyle style) {
            this.validTo = Objects.requireNonNull(style, "valid to");
            return this;
        }

        public Builder longTerm(boolean longTerm) {
            this.longTerm = longTerm;
            return this;
        }

        public Builder fingerprint(boolean fingerprint) {
            this.fingerprint = fingerprint;
            return this;
        }

        public ReadOptions build() {
            return new ReadOptions(this);
        }
    }
}
