-- Headless check of the Neovim package, run by run beside it. The filetypes
-- are detected, the syntax files load without errors and give the example
-- story's pieces their groups, and the client started by
-- require('plotweave').setup{} hands a stand-in server the right language ids,
-- root and settings, one client per story root. Given the plotweave program
-- in PLOTWEAVE, the client also shows the real server's diagnostic of an
-- unsaved edit and its clearing.
local here = vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h')
local repo = vim.fn.fnamemodify(here, ':h:h:h')
local examples = repo .. '/examples'

local passed, failures = 0, {}
local function check(ok, what)
  if ok then
    passed = passed + 1
  else
    table.insert(failures, what)
  end
end

-- The innermost syntax group at the first occurrence of needle (or its nth)
-- in line lnum of the current buffer.
local function group_at(lnum, needle, nth)
  local line, col = vim.fn.getline(lnum), 0
  for _ = 1, nth or 1 do
    col = line:find(needle, col + 1, true)
    if col == nil then
      return '(' .. needle .. ' not in line ' .. lnum .. ')'
    end
  end
  local stack = vim.fn.synstack(lnum, col)
  return #stack > 0 and vim.fn.synIDattr(stack[#stack], 'name') or '(none)'
end

local function expect_groups(file, cases)
  for _, case in ipairs(cases) do
    local lnum, needle, nth, group = case[1], case[2], case[3], case[4]
    local got = group_at(lnum, needle, nth)
    check(got == group, string.format('%s:%d %q #%d: group %s, expected %s', file, lnum, needle, nth, got, group))
  end
end

local function open(file, filetype)
  vim.v.errmsg = ''
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  check(vim.bo.filetype == filetype, file .. ': filetype ' .. vim.bo.filetype .. ', expected ' .. filetype)
  check(vim.b.current_syntax == filetype, file .. ': syntax ' .. tostring(vim.b.current_syntax))
  check(vim.bo.comments == '', file .. ": 'comments' is " .. vim.bo.comments .. ', expected empty')
  check(vim.v.errmsg == '', file .. ': error while loading: ' .. vim.v.errmsg)
end

local function scratch(filetype, lines)
  vim.cmd('enew!')
  vim.api.nvim_buf_set_lines(0, 0, -1, false, lines)
  vim.v.errmsg = ''
  vim.bo.filetype = filetype
  check(vim.v.errmsg == '', filetype .. ' scratch: error while loading: ' .. vim.v.errmsg)
end

local function syntax_checks()
  local keeper = examples .. '/harbour/town/lighthouse/keeper.pvd'
  open(keeper, 'plotweave')
  expect_groups(keeper, {
    { 1, '#', 1, 'plotweaveHeaderMarks' },
    { 1, 'dusk', 1, 'plotweaveHeader1' },
    { 2, 'light', 1, 'plotweaveHeader2' },
    { 3, 'lantern', 1, 'plotweaveAspect' },
    { 3, ':', 1, 'plotweaveColon' },
    { 3, 'unlit', 1, 'plotweaveValues' },
    { 3, '>', 1, 'plotweaveChange' },
    { 4, '#', 1, 'plotweaveComment' },
    { 8, '(', 1, 'plotweaveParen' },
    { 8, '&', 1, 'plotweaveAnd' },
    { 8, '|', 1, 'plotweaveOr' },
    { 8, 'tide', 1, 'plotweaveAspect' },
    { 8, ')', 1, 'plotweaveParen' },
  })
  local tavern = examples .. '/harbour/town/tavern.pvd'
  open(tavern, 'plotweave')
  expect_groups(tavern, { { 13, ";", 1, "plotweaveSemicolon" }, { 13, "#", 1, "plotweaveComment" } })

  local aspects = examples .. '/harbour.aspects'
  open(aspects, 'plotweaveaspects')
  expect_groups(aspects, {
    { 1, 'tide', 1, 'plotweaveaspectsName' },
    { 1, ':', 1, 'plotweaveaspectsColon' },
    { 1, 'low', 1, 'plotweaveaspectsDefault' },
  })

  scratch('plotweave', {
    '  # a comment after an empty expression',
    '# a name # with a number sign',
    'gate: a > b > c; d > e',
    'door: open: wide',
    '### three',
    '####### seven',
  })
  expect_groups('plotweave scratch', {
    { 1, '#', 1, 'plotweaveComment' },
    { 2, '#', 2, 'plotweaveBadChar' },
    { 3, '>', 1, 'plotweaveChange' },
    { 3, '>', 2, 'plotweaveBadChange' },
    { 3, ';', 1, 'plotweaveSemicolon' },
    { 3, '>', 3, 'plotweaveChange' },
    { 4, ':', 2, 'plotweaveBadChar' },
    { 5, 'three', 1, 'plotweaveHeader3' },
    { 6, 'seven', 1, 'plotweaveHeaderDeeper' },
  })
  scratch('plotweaveaspects', { 'map: hidden # no comment', '# no header: x', 'door: a; b > c' })
  expect_groups('aspects scratch', {
    { 1, '#', 1, 'plotweaveaspectsBadChar' },
    { 2, '#', 1, 'plotweaveaspectsBadChar' },
    { 3, ';', 1, 'plotweaveaspectsBadChar' },
    { 3, '>', 1, 'plotweaveaspectsBadChar' },
  })
end

-- What the stand-in server reported for the buffer, once it has heard the
-- settings both ways (notified, and answered to workspace/configuration).
local function report(bufnr)
  local got = nil
  vim.wait(5000, function()
    local diagnostics = vim.diagnostic.get(bufnr)
    if #diagnostics == 0 then
      return false
    end
    got = vim.fn.json_decode(diagnostics[1].message)
    return got.settings ~= vim.NIL and got.configuration ~= vim.NIL
  end, 20)
  return got
end

local function client_checks()
  local root = vim.fn.tempname()
  local elsewhere = vim.fn.tempname()
  vim.fn.mkdir(root .. '/quay', 'p')
  vim.fn.mkdir(elsewhere, 'p')
  vim.fn.writefile({ '# Gate', 'gate: locked > open' }, root .. '/quay/gate.pvd')
  vim.fn.writefile({ '# Lock', 'gate: open > locked' }, root .. '/quay/lock.pvd')
  vim.fn.writefile({ 'gate: locked' }, root .. '/bay.aspects')
  vim.fn.writefile({ '# Alone', 'x: y' }, elsewhere .. '/alone.pvd')
  local home_story = vim.fn.fnamemodify(vim.fn.expand('~'), ':p'):gsub('/$', '') .. '/story'
  vim.fn.mkdir(home_story, 'p')
  vim.fn.writefile({ '# Far', 'x: y' }, home_story .. '/far.pvd')
  -- A story below the working directory with its aspect file beside it, as
  -- the example story keeps it: the story's own folder is its root.
  vim.fn.mkdir(root .. '/tales/inn/cellar', 'p')
  vim.fn.writefile({ '# Barrel', 'ale: full > empty' }, root .. '/tales/inn/cellar/barrel.pvd')
  vim.fn.writefile({ 'ale: full' }, root .. '/tales/inn.aspects')
  vim.cmd('cd ' .. vim.fn.fnameescape(root))
  vim.cmd('silent! %bwipeout!')

  require('plotweave').setup({
    cmd = { 'python3', here .. '/fake_server.py' },
    settings = { plotweave = { check = 'onSave' } },
  })

  local expectations = {
    { root .. '/quay/gate.pvd', 'plotweave', root },
    { root .. '/quay/lock.pvd', 'plotweave', root },
    { root .. '/bay.aspects', 'plotweave-aspects', root },
    { elsewhere .. '/alone.pvd', 'plotweave', elsewhere },
    -- From the home directory, never the home directory itself.
    { home_story .. '/far.pvd', 'plotweave', home_story, '~' },
    { root .. '/tales/inn/cellar/barrel.pvd', 'plotweave', root .. '/tales/inn', root },
  }
  local client_of = {}
  for _, expected in ipairs(expectations) do
    local file, language, story_root, cwd = expected[1], expected[2], expected[3], expected[4]
    if cwd ~= nil then
      vim.cmd('cd ' .. cwd)
    end
    vim.cmd('edit ' .. vim.fn.fnameescape(file))
    local got = report(vim.api.nvim_get_current_buf())
    check(got ~= nil, file .. ': no report from the server')
    if got ~= nil then
      check(got.languageId == language, file .. ': language id ' .. tostring(got.languageId))
      check(got.root == vim.uri_from_fname(story_root), file .. ': root ' .. tostring(got.root))
      local expected_settings = { aspects = '', check = 'onSave', debounce = 25, searchStates = 200000, goals = {}, endings = {} }
      check(vim.deep_equal(got.options, expected_settings), file .. ': initialization options ' .. vim.inspect(got.options))
      check(type(got.settings) == 'table' and vim.deep_equal(got.settings.plotweave, expected_settings),
        file .. ': settings notified ' .. vim.inspect(got.settings))
      check(vim.deep_equal(got.configuration, { expected_settings }), file .. ': configuration answered ' .. vim.inspect(got.configuration))
    end
    check(vim.bo.omnifunc == 'v:lua.vim.lsp.omnifunc', file .. ": 'omnifunc' is " .. vim.bo.omnifunc)
    local attached = vim.tbl_keys(vim.lsp.buf_get_clients(0))
    check(#attached == 1, file .. ': attached to ' .. #attached .. ' clients')
    client_of[file] = attached[1]
  end
  check(client_of[expectations[1][1]] == client_of[expectations[2][1]]
    and client_of[expectations[1][1]] == client_of[expectations[3][1]], 'files of one root share one client')
  check(client_of[expectations[1][1]] ~= client_of[expectations[4][1]], 'a file outside the root has a client of its own')
  check(#vim.lsp.get_active_clients() == 4, #vim.lsp.get_active_clients() .. ' clients, expected 4')

  vim.lsp.stop_client(vim.lsp.get_active_clients())
  vim.wait(3000, function()
    return #vim.lsp.get_active_clients() == 0
  end, 20)
  vim.fn.delete(root, 'rf')
  vim.fn.delete(elsewhere, 'rf')
  vim.fn.delete(home_story, 'rf')
end

local function real_server_checks(plotweave)
  local root = vim.fn.tempname()
  vim.fn.mkdir(root, 'p')
  vim.fn.writefile({ '# Hall', 'door: closed > open' }, root .. '/hall.pvd')
  vim.cmd('cd ' .. vim.fn.fnameescape(root))
  vim.cmd('silent! %bwipeout!')
  require('plotweave').setup({ cmd = { plotweave, 'lsp' }, settings = { plotweave = { debounce = 10 } } })
  vim.cmd('edit hall.pvd')
  local bufnr = vim.api.nvim_get_current_buf()
  local function errors()
    return vim.diagnostic.get(bufnr, { severity = vim.diagnostic.severity.ERROR })
  end
  check(vim.wait(10000, function()
    local _, client = next(vim.lsp.buf_get_clients(bufnr))
    return client ~= nil and client.initialized
  end, 20), 'the real server starts for the buffer')
  vim.api.nvim_buf_set_lines(bufnr, 1, 2, false, { 'door: closed > op!en' })
  check(vim.wait(10000, function()
    return #errors() == 1
  end, 20), 'the real server reports the unsaved broken name')
  local diagnostic = errors()[1]
  check(diagnostic ~= nil and diagnostic.lnum == 1 and diagnostic.col == 17, 'at the bad character')
  vim.api.nvim_buf_set_lines(bufnr, 1, 2, false, { 'door: closed > open' })
  check(vim.wait(10000, function()
    return #errors() == 0
  end, 20), 'the fix clears it')

  -- A story kept as the example is, its aspect file beside its folder: the
  -- events are named as the command line names them, without the folder.
  vim.fn.mkdir(root .. '/tales/inn/cellar', 'p')
  vim.fn.writefile({ '# Barrel', 'ale: full > empty' }, root .. '/tales/inn/cellar/barrel.pvd')
  vim.fn.writefile({ 'ale: full' }, root .. '/tales/inn.aspects')
  vim.cmd('edit tales/inn/cellar/barrel.pvd')
  local barrel = vim.api.nvim_get_current_buf()
  local names = {}
  check(vim.wait(10000, function()
    local responses = vim.lsp.buf_request_sync(barrel, 'workspace/symbol', { query = '' }, 5000) or {}
    for _, response in pairs(responses) do
      for _, symbol in ipairs(response.result or {}) do
        names[symbol.name] = true
      end
    end
    return names['cellar \u{25B6} barrel \u{25B6} Barrel'] ~= nil
  end, 50), 'the event is named without the story folder: ' .. vim.inspect(vim.tbl_keys(names)))

  -- :PlotweavePlay plays that story in a terminal, with its aspect file.
  vim.cmd('PlotweavePlay')
  local terminal = vim.api.nvim_get_current_buf()
  check(vim.bo[terminal].buftype == 'terminal', ':PlotweavePlay opens a terminal')
  check(vim.wait(10000, function()
    local text = table.concat(vim.api.nvim_buf_get_lines(terminal, 0, -1, false), '\n')
    return text:find('1. cellar \u{25B6} barrel \u{25B6} Barrel', 1, true) ~= nil
  end, 50), ':PlotweavePlay shows the events that apply at the start: '
    .. table.concat(vim.api.nvim_buf_get_lines(terminal, 0, -1, false), '\n'))
  vim.api.nvim_chan_send(vim.bo[terminal].channel, 'q\r')
  vim.cmd('stopinsert')
  vim.lsp.stop_client(vim.lsp.get_active_clients())
  vim.wait(3000, function()
    return #vim.lsp.get_active_clients() == 0
  end, 20)
  vim.fn.delete(root, 'rf')
end

local ok, error = xpcall(function()
  syntax_checks()
  client_checks()
  local plotweave = os.getenv('PLOTWEAVE') or ''
  if plotweave ~= '' then
    real_server_checks(plotweave)
  end
end, debug.traceback)
if not ok then
  table.insert(failures, 'error: ' .. tostring(error))
end
for _, failure in ipairs(failures) do
  io.stderr:write('FAIL ' .. failure .. '\n')
end
io.stdout:write(string.format('%d passed, %d failed\n', passed, #failures))
vim.cmd(#failures == 0 and 'qall!' or 'cquit 1')
