// What the speech model is given to read: emoji as words, Cyrillic and Greek as Latin letters,
// user names as words. The model reads plain Latin text well and other scripts badly or not at all.
import { cutText } from "../shell/text";

const kEmojiNames: readonly (readonly [string, string])[] = [
  ["😀", "grinning face"], ["😃", "smiling face"], ["😄", "smiling face"], ["😁", "beaming face"],
  ["😆", "laughing face"], ["😅", "smiling face with sweat"], ["😂", "face with tears of joy"],
  ["🤣", "rolling on the floor laughing"], ["🙂", "smiling face"], ["🙃", "upside down face"],
  ["😉", "winking face"], ["😊", "smiling face with smiling eyes"], ["😍", "heart eyes"],
  ["🥰", "smiling face with hearts"], ["😘", "blowing a kiss"], ["😋", "face savoring food"],
  ["😜", "winking face with tongue"], ["😎", "smiling face with sunglasses"], ["🤔", "thinking face"],
  ["🥹", "face holding back tears"], ["😭", "loudly crying face"], ["😢", "sad face"], ["😡", "angry face"],
  ["🤬", "swearing face"], ["😈", "smiling face with horns"], ["🤩", "star struck"], ["🥳", "party face"],
  ["🫡", "saluting face"], ["💀", "skull"], ["👻", "ghost"], ["👽", "alien"], ["🤖", "robot"],
  ["😻", "smiling cat with heart eyes"], ["🥺", "pleading face"], ["❤", "red heart"], ["🧡", "orange heart"],
  ["💛", "yellow heart"], ["💚", "green heart"], ["💙", "blue heart"], ["💜", "purple heart"],
  ["🤍", "white heart"], ["🖤", "black heart"], ["🩷", "pink heart"], ["💔", "broken heart"],
  ["💕", "two hearts"], ["💖", "sparkling heart"], ["💗", "growing heart"], ["💞", "revolving hearts"],
  ["🔥", "fire"], ["✨", "sparkles"], ["⭐", "star"], ["🌟", "glowing star"], ["💯", "hundred points"],
  ["👑", "crown"], ["💸", "money with wings"], ["💰", "money bag"], ["🎉", "party popper"],
  ["🎁", "wrapped gift"], ["🎤", "microphone"], ["🎵", "musical note"], ["🔔", "bell"], ["🚀", "rocket"],
  ["✅", "check mark"], ["❌", "cross mark"], ["⚠", "warning"], ["👍", "thumbs up"], ["👎", "thumbs down"],
  ["👏", "clapping hands"], ["🙌", "raised hands"], ["🙏", "folded hands"], ["💪", "flexed biceps"],
  ["👀", "eyes"], ["🫶", "heart hands"], ["🐱", "cat face"], ["🐶", "dog face"], ["🍕", "pizza"],
  ["🎮", "video game"],
];
const kVariationSelectors = /[\uFE0E\uFE0F]/g;
// Keys without variation selectors: "❤️" and "⚠️" are found by the second look-up.
const kEmojiByText = new Map(kEmojiNames.map(([emoji, name]) => [emoji.replace(kVariationSelectors, ""), name]));

// A keycap, a flag (two regional indicators), or pictographs with optional variation selector and
// skin tone, joined by zero-width joiners.
const kPictograph = String.raw`\p{Extended_Pictographic}\uFE0F?[\u{1F3FB}-\u{1F3FF}]?`;
const kEmoji = new RegExp(
  String.raw`[0-9#*]\uFE0F?\u20E3|[\u{1F1E6}-\u{1F1FF}]{2}|${kPictograph}(?:\u200D${kPictograph})*`,
  "gu",
);

export function emojiToWords(text: string): string {
  return text.replace(kEmoji, (emoji) => {
    const name = kEmojiByText.get(emoji) ?? kEmojiByText.get(emoji.replace(kVariationSelectors, "")) ?? "emoji";
    return ` ${name} `;
  });
}

// Capital letters and their Latin spelling; a small letter takes its capital's, lower-cased.
const kCyrillic: Record<string, string> = {
  А: "A", Б: "B", В: "V", Г: "G", Д: "D", Е: "E", Ж: "Zh", З: "Z", И: "I", К: "K", Л: "L", М: "M", Н: "N",
  О: "O", П: "P", Р: "R", С: "S", Т: "T", У: "U", Ф: "F", Х: "Kh", Ц: "Ts", Ч: "Ch", Ш: "Sh", Щ: "Shch",
  Ъ: "", Ы: "Y", Ь: "", Э: "E", Ю: "Yu", Я: "Ya", Ґ: "G", Є: "Ye", І: "I",
};
const kGreek: Record<string, string> = {
  Α: "A", Β: "V", Γ: "G", Δ: "D", Ε: "E", Ζ: "Z", Η: "I", Θ: "Th", Ι: "I", Κ: "K", Λ: "L", Μ: "M", Ν: "N",
  Ξ: "X", Ο: "O", Π: "P", Ρ: "R", Σ: "S", Τ: "T", Υ: "Y", Φ: "F", Χ: "Ch", Ψ: "Ps", Ω: "O",
};
const kCyrillicLetter = /[\u0410-\u044F\u0490\u0491\u0404\u0454\u0406\u0456]/g;
const kGreekLetter = /[\u0391-\u03A9\u03B1-\u03C9]/g;

function byTable(table: Record<string, string>): (letter: string) => string {
  return (letter) => {
    const capital = letter.toUpperCase();
    const latin = table[capital];
    if (latin === undefined) return letter;
    return letter === capital ? latin : latin.toLowerCase();
  };
}

// Emoji as words, compatibility decomposition without combining marks (so "Ё" is read as "Е"),
// then Cyrillic and Greek in Latin letters.
function transliterate(text: string): string {
  return emojiToWords(text)
    .normalize("NFKD")
    .replace(/\p{M}/gu, "")
    .replace(kCyrillicLetter, byTable(kCyrillic))
    .replace(kGreekLetter, byTable(kGreek));
}

function collapse(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

export const kOtherLanguageText = "Comment in another language";

// The sentence as the model reads it.
export function spokenText(text: string): string {
  const kept = transliterate(text).replace(/[^\p{Script=Latin}\p{Nd}\p{P}\p{Zs}]|(?=\P{L})\p{Script=Latin}/gu, " ");
  return cutText(collapse(kept), 1000) || kOtherLanguageText;
}

// A user name as words: with `spellPunctuation` ("handle mode") "dj_max-1" is read
// "dj underscore max dash 1", else "dj max 1".
export function spokenName(name: string, spellPunctuation = false): string {
  let text = transliterate(name).replace(/^@/, "");
  if (spellPunctuation) text = text.replace(/[._-]/g, (c) => (c === "." ? " dot " : c === "_" ? " underscore " : " dash "));
  const kept = text.replace(/[^\p{Script=Latin}\p{Nd}'\s]|(?=\P{L})\p{Script=Latin}/gu, " ");
  return cutText(collapse(kept), 120) || "Viewer";
}
