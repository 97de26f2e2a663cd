// The package's HTTP executor, imported by its file path (Node refuses the directory import).
declare module "selenium-webdriver/http/index.js" {
  export * from "selenium-webdriver/http";
}
