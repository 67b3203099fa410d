package kesto;

import java.util.ArrayList;
import java.util.List;

/** An option's value looked up by kesto's spelling of it, which each enum's toString() gives. */
final class OptionName {
    private OptionName() {}

    static <E extends Enum<E>> E of(E[] values, String name, String what) {
        List<String> names = new ArrayList<>();
        for (E value : values) {
            if (value.toString().equals(name)) return value;
            names.add(value.toString());
        }
        throw new IllegalArgumentException(what + " must be one of " + String.join("|", names) + ", not '" + name + "'");
    }
}
