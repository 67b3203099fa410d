// kesto: second-generation resident identity cards through KestoIDCardAPI.
/// <reference types="node" />

export type CardType = 'resident' | 'hk_macao_taiwan' | 'foreign_permanent_2017' | 'foreign_permanent_2023';
export type DateStyle = 'digits' | 'chinese' | 'dot' | 'dash' | 'slash';

/** How a card is read, with kesto read's values and defaults. */
export interface ReadOptions {
  photo?: 'bmp' | 'jpg' | 'base64' | 'wlt' | 'none';
  /** Made absolute at once, made when missing; none: a private folder removed after the read, the photo in memory only. */
  photoFolder?: string | null;
  photoName?: 'tmp' | 'name' | 'id' | 'name_id';
  photoNameText?: string | null;
  sex?: 'code' | 'word';
  nation?: 'code' | 'name' | 'name-zu';
  born?: DateStyle;
  validFrom?: DateStyle;
  validTo?: DateStyle;
  longTerm?: boolean;
  fingerprint?: boolean;
}

export interface CardWarning { readonly field: string; readonly code: string; readonly message: string; }

/** The keys of kesto read --json for the card's type; a field the type does not carry is absent. */
export interface Card {
  readonly card_type: CardType;
  readonly port: number;
  readonly name?: string; readonly sex?: string; readonly nation?: string; readonly born?: string;
  readonly address?: string; readonly id_number?: string; readonly authority?: string;
  readonly user_life_begin?: string; readonly user_life_end?: string;
  readonly travel_permit_number?: string; readonly issue_count?: string;
  readonly english_name?: string; readonly chinese_name?: string; readonly card_number?: string;
  readonly nationality_code?: string; readonly nationality?: string; readonly nationality_english?: string;
  readonly card_version?: string; readonly authority_code?: string; readonly raw_text_base64?: string;
  readonly warnings: readonly CardWarning[];
  readonly photo_type: NonNullable<ReadOptions['photo']>;
  /** The photo file in the folder named; null without one or when no folder was named. */
  readonly photo_file: string | null;
  readonly photo: Buffer | null;
  readonly photoJpeg: Buffer | null;
  readonly fingerprint_file: string | null;
  readonly fingerprint: Buffer | null;
}

export interface CardEvent {
  readonly kind: 'placed' | 'removed' | 'reader-lost' | 'reader-back';
  readonly time: Date;
  /** The card placed; null for the other kinds. */
  readonly card: Card | null;
}

export interface WatchOptions {
  /** 0 (the default) finds the reader, and finds it again after it was lost. */
  port?: number;
  /** Milliseconds between two looks at the reader: 10 to 60000, 300 by default. */
  interval?: number;
  read?: ReadOptions;
  /** Called once when the watch cannot go on (a photo folder that cannot be used). */
  onError?: (error: KestoError) => void;
}

export interface Watch extends AsyncIterable<CardEvent> {
  stop(): Promise<void>;
  readonly running: boolean;
  readonly failure: KestoError | null;
}

export interface Reader {
  readonly port: number;
  read(options?: ReadOptions): Promise<Card>;
  samId(): Promise<string>;
  watch(callback: ((event: CardEvent) => void) | null, options?: Omit<WatchOptions, 'port'>): Watch;
  close(): Promise<void>;
}

export function open(port?: number): Promise<Reader>;
export function findPort(): Promise<number>;
export function watch(callback: ((event: CardEvent) => void) | null, options?: WatchOptions): Watch;

export class KestoError extends Error {
  readonly code: 'no_reader' | 'reader_error' | 'no_card' | 'read_failed' | 'photo_failed' | 'library_not_found' | string;
  /** The reader's status or the library's result; null when neither tells of this failure. */
  readonly status: number | null;
}
export class NoReaderError extends KestoError {}
export class ReaderError extends KestoError {}
export class NoCardError extends KestoError {}
export class ReadError extends KestoError {}
export class PhotoError extends KestoError { readonly card: Card | null; }
export class LibraryNotFoundError extends KestoError {}
