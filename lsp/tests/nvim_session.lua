-- Run by nvim_session.sh inside `nvim --headless -u NONE`.
local function fail(msg)
  io.stderr:write("FAIL: " .. msg .. "\n")
  vim.cmd("cquit 1")
end

local function code_of(d)
  return d.code or (d.user_data and d.user_data.lsp and d.user_data.lsp.code)
end

local function find(buf, code)
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    if code_of(d) == code then return d end
  end
end

vim.cmd("filetype on")
dofile(os.getenv("BREVIX_SETUP"))
vim.cmd("edit " .. os.getenv("BREVIX_DOC"))
local buf = vim.api.nvim_get_current_buf()

if not vim.wait(15000, function() return find(buf, "core/prefer-short-words") ~= nil end, 50) then
  fail("no diagnostics arrived: " .. vim.inspect(vim.diagnostic.get(buf)))
end
-- "utilize" on line 3 (0-based 2), columns 3 to 10.
local d = find(buf, "core/prefer-short-words")
if d.lnum ~= 2 or d.col ~= 3 or d.end_col ~= 10 then fail("range of prefer-short-words: " .. vim.inspect(d)) end
local c = find(buf, "core/prefer-concise-phrases")
if not c or c.lnum ~= 4 or c.col ~= 0 or c.end_col ~= 11 then fail("range of prefer-concise-phrases: " .. vim.inspect(c)) end
if d.source ~= "brevix" then fail("source: " .. tostring(d.source)) end

local client = vim.lsp.get_active_clients()[1]
local params = {
  textDocument = { uri = vim.uri_from_bufnr(buf) },
  range = { start = { line = 2, character = 4 }, ["end"] = { line = 2, character = 4 } },
  context = { diagnostics = {} },
}
local replies = vim.lsp.buf_request_sync(buf, "textDocument/codeAction", params, 10000)
local action
for _, r in pairs(replies or {}) do
  for _, a in ipairs(r.result or {}) do
    if a.title == "Replace with \u{201C}use\u{201D}" then action = a end
  end
end
if not action then fail("no replace action: " .. vim.inspect(replies)) end
vim.lsp.util.apply_workspace_edit(action.edit, client.offset_encoding)
vim.cmd("write")

if not vim.wait(15000, function() return find(buf, "core/prefer-short-words") == nil end, 50) then
  fail("the fixed finding is still reported")
end
local line = vim.api.nvim_buf_get_lines(buf, 2, 3, false)[1]
local saved = io.open(os.getenv("BREVIX_DOC")):read("*a")
if line ~= "We use the data." or not saved:find("We use the data.", 1, true) then
  fail("text after the fix: " .. line)
end
if not find(buf, "core/prefer-concise-phrases") then fail("other findings lost after the fix") end
io.stderr:write("ok   neovim session\n")
vim.cmd("qall!")
